/*
 * Builds a record and then an instance on it, so tests can look at FreeRDP's context and settings
 * without a server.
 */
#pragma once

#include "rdp/client.h"
#include "rdp/session_record.h"

// A session's record and FreeRDP instance (with its extended context), never connected.
struct UnconnectedSession {
    explicit UnconnectedSession(rdp::TabId tab = 1, rdp::RequestedView view = {},
                                rdp::FrameSink frame_sink = {}, rdp::PointerSink pointer_sink = {})
        : record(tab, view, std::move(frame_sink), std::move(pointer_sink)), instance(record) {}

    freerdp *get() const { return instance.get(); }
    rdpContext *context() const { return instance.get()->context; }
    rdpSettings *settings() const { return instance.get()->context->settings; }

    // Must stay declared before instance, which is constructed from it: members are initialised in
    // declaration order.
    rdp::SessionRecord record;
    rdp::client::SessionInstance instance;
};
