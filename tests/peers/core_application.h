#pragma once

#include <QCoreApplication>

namespace peers {

// The process's Qt application, for tests that need an event loop but no window.
inline void ensure_core_application() {
    static int argc = 1;
    static char name[] = "quintaris-tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

}  // namespace peers
