/*
 * Translates failure kinds to fixed text names and back. The switch is the one place where the
 * names stand: the way back has no table of its own but asks the switch for the name of one value
 * after another until it meets the given text. A name therefore has to be unique, or reading it
 * back would give the kind with the lower value.
 */
#include "app/messages/error_kind_names.h"

#include <cstdint>

namespace vorlix {

// A switch without a default, so that a kind added without a name fails to compile.
const char* ErrorKindName(ErrorKind kind) {
    // These names are read back by exact comparison, letter case included, so changing one makes
    // texts that hold the old name read as None.
    switch (kind) {
        case ErrorKind::None: return "";
        case ErrorKind::Unknown: return "unknown";
        case ErrorKind::CutFile: return "cut_file";
        case ErrorKind::EndedEarly: return "ended_early";
        case ErrorKind::Damaged: return "damaged";
        case ErrorKind::BadSignature: return "bad_signature";
        case ErrorKind::InvalidData: return "invalid_data";
        case ErrorKind::Unsupported: return "unsupported";
        case ErrorKind::BadMetadata: return "bad_metadata";
        case ErrorKind::ForeignKind: return "foreign_kind";
        case ErrorKind::TooManyPixels: return "too_many_pixels";
        case ErrorKind::TooLarge: return "too_large";
        case ErrorKind::BadSize: return "bad_size";
        case ErrorKind::BadResize: return "bad_resize";
        case ErrorKind::NotRegularFile: return "not_regular_file";
        case ErrorKind::NotReplaced: return "not_replaced";
        case ErrorKind::CannotOpen: return "cannot_open";
        case ErrorKind::CannotCreate: return "cannot_create";
        case ErrorKind::CannotWrite: return "cannot_write";
        case ErrorKind::CannotRead: return "cannot_read";
        case ErrorKind::CannotMakeFolder: return "cannot_make_folder";
        case ErrorKind::CannotSetTime: return "cannot_set_time";
        case ErrorKind::CannotMakeAbsolute: return "cannot_make_absolute";
        case ErrorKind::CannotReadFolder: return "cannot_read_folder";
        case ErrorKind::CannotLookAt: return "cannot_look_at";
        case ErrorKind::NotAPictureName: return "not_a_picture_name";
        case ErrorKind::LinkNotFollowed: return "link_not_followed";
        case ErrorKind::DanglingLink: return "dangling_link";
        case ErrorKind::Stopped: return "stopped";
        case ErrorKind::TargetExists: return "target_exists";
        case ErrorKind::OutputIsSource: return "output_is_source";
        case ErrorKind::WouldOverwriteListed: return "would_overwrite_listed";
        case ErrorKind::AlreadyWritten: return "already_written";
        case ErrorKind::SameFileListed: return "same_file_listed";
        case ErrorKind::NoRoute: return "no_route";
        case ErrorKind::NoPicture: return "no_picture";
        case ErrorKind::NoPixels: return "no_pixels";
        case ErrorKind::EncoderGaveNothing: return "encoder_gave_nothing";
        case ErrorKind::OutOfMemory: return "out_of_memory";
        case ErrorKind::OutOfResources: return "out_of_resources";
        case ErrorKind::NotANumber: return "not_a_number";
        case ErrorKind::InvalidOperation: return "invalid_operation";
    }
    // Reached by values that are no enumerator, which the search in ErrorKindNamed passes in.
    return "";
}

ErrorKind ErrorKindNamed(const std::string& name) {
    // Values without a name also give "", so an empty text would otherwise match the first of them
    // in the loop below, whichever kind that is.
    if (name.empty()) return ErrorKind::None;
    // k is an int so that the loop can end: a uint8_t would wrap from 255 to 0 and stay within the
    // bound.
    for (int k = 0; k <= UINT8_MAX; ++k)
        if (name == ErrorKindName(static_cast<ErrorKind>(k))) return static_cast<ErrorKind>(k);
    return ErrorKind::None;
}

}  // namespace vorlix
