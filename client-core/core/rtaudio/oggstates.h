#pragma once

// The one RAII layer over libogg's states: no other file initialises or clears them by hand.
// Include it from .cpp files only; public headers forward-declare these classes.

#include <ogg/ogg.h>

// A page as libogg hands it out; its bytes belong to the state that produced it and stay
// valid only until that state is used again.
struct OggPage : ogg_page {
    OggPage() : ogg_page() {}
};

// Reassembles pages from bytes read in arbitrary pieces.
class OggSyncState {
public:
    OggSyncState() { ogg_sync_init(&state_); }
    ~OggSyncState() { ogg_sync_clear(&state_); }
    OggSyncState(const OggSyncState&) = delete;
    OggSyncState& operator=(const OggSyncState&) = delete;

    ogg_sync_state* get() { return &state_; }

private:
    ogg_sync_state state_;
};

// Packs packets of one logical stream into pages, or takes pages apart into packets.
class OggStreamState {
public:
    explicit OggStreamState(int serialNumber) {
        valid_ = ogg_stream_init(&state_, serialNumber) == 0;
    }
    // Clearing twice is harmless: a failed init has cleared the state already.
    ~OggStreamState() { ogg_stream_clear(&state_); }
    OggStreamState(const OggStreamState&) = delete;
    OggStreamState& operator=(const OggStreamState&) = delete;

    bool isValid() const { return valid_; }
    int serialNumber() const { return int(state_.serialno); }
    ogg_stream_state* get() { return &state_; }

private:
    ogg_stream_state state_;
    bool valid_ = false;
};
