#pragma once

#include <utility>

#include "common/result.h"

namespace db {

// Why the store could not be taken at start, so that each cause gets words of its own.
enum class OpenRefusal {
    Unopenable,            // anything else: no directory, no permission, damaged and not moved aside...
    AnotherCopy,           // another running copy of the program holds the store's lock file
    AnotherCopyEnding,     // the same, while that copy is ending
    HeldByAnotherProgram,  // another program keeps the database file locked past the busy time-out
    NewerSchema,           // the store was made by a newer version of the program
};

// A failure to take the store: the readable chain of every error, and its cause.
struct OpenError : common::Error {
    OpenError(common::Error error, OpenRefusal why = OpenRefusal::Unopenable)
        : common::Error(std::move(error)), refusal(why) {}

    OpenRefusal refusal;
};

}  // namespace db
