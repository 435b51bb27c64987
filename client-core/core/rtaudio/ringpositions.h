#pragma once

namespace CoreApi {
namespace ring {

// Copies `size` bytes into the ring at `position`, wrapping at the end; returns the position
// after them.
int write(char* data, int capacity, int position, const char* source, int size);
// Points at `size` bytes from `position` in one or two parts; returns the position after them.
int read(char* data, int capacity, int position, int size, char** first, int* firstLength,
         char** second, int* secondLength);
void none(char** first, int* firstLength, char** second, int* secondLength);

}  // namespace ring
}  // namespace CoreApi
