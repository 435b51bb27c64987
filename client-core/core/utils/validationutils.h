#pragma once

#include <QString>

namespace CoreApi {

// Input checks shared by the user interface and the core. Results: 0 valid, 1 empty or too
// short, 2 too long, 3 invalid characters or form.
class ValidationUtils {
public:
    enum Result : int { Valid = 0, TooShort = 1, TooLong = 2, Invalid = 3 };

    static int checkUsername(const QString& name);
    static int checkPhoneNumber(const QString& phone);
    static int checkDisplayName(const QString& name);
    static QString cleanupDisplayName(const QString& name);
    // The text without halves of surrogate pairs: a field cut at its length limit leaves one
    // of an emoji, which UTF-8 cannot carry.
    static QString withoutUnpairedSurrogates(const QString& text);
    static int checkEmail(const QString& email);
};

}  // namespace CoreApi
