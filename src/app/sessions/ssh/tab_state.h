#pragma once

#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ssh/command.h"
#include "ssh/session.h"
#include "terminal/recycle.h"
#include "terminal/render.h"
#include "terminal/selection.h"
#include "terminal/viewport.h"
#include "window/main_window_rows.h"
#include "window/row_list_model.h"

namespace app::sessions::ssh {

using TabId = std::uint32_t;
inline constexpr TabId FIRST_TAB_ID = 1000000;
inline constexpr TabId LAST_TAB_ID = 1999999;

inline bool is_ssh_tab(int id) { return id >= int(FIRST_TAB_ID) && id <= int(LAST_TAB_ID); }

using RunModel = RowListModel<TermRun>;

// The row models and run cache of one tab, one slot per screen row. The run models are shared
// with the window while the tab is shown, so a changed row updates its own model in place.
struct View {
    explicit View(unsigned rows);

    std::vector<std::shared_ptr<RunModel>> slot_models;
    terminal::Recycler<terminal::RunList> recycler;
    std::vector<terminal::RunList> visible_runs;  // per screen row, top first
    QVariantList slot_rows;                       // the screen row each slot is drawn at
    // The scroll offset of the last render: rows drawn away from the live screen are never
    // patched by dirty rows alone.
    std::size_t rendered_offset = 0;
    // Which screen the last render drew: the main one or the alternate one.
    bool rendered_alt_screen = false;
    // Slots whose run model still shows older content than the recycler holds. Output is drawn
    // into the models a frame's budget at a time, so a flood never holds the UI thread for long.
    std::vector<char> stale;
    std::chrono::steady_clock::time_point last_flush;
    bool flush_scheduled = false;

    std::vector<TermRow> rows() const;
};

struct Click {
    std::chrono::steady_clock::time_point at;
    terminal::Pos cell;
};

// A paste whose text is still on its way from the program it was copied in. What is typed into
// the tab meanwhile waits behind it, so that the paste goes out where its key was pressed or not
// at all.
struct WaitingPaste {
    std::uint64_t serial = 0;
    // In order: typed bytes, or none for another press of the paste key.
    std::vector<std::optional<std::string>> after;
};

// One SSH tab.
struct TabState {
    TabId id = 0;
    QString name;
    ::ssh::command::SshTarget target;
    std::unique_ptr<::ssh::session::SshSession> session;
    const char *status = "connecting";  // "connecting", "connected" or "ended"
    QString banner;
    // When the window began to show `banner` over this tab.
    std::chrono::steady_clock::time_point banner_shown_at;
    std::optional<::ssh::session::ExitInfo> exit;
    View view;
    terminal::Viewport viewport;
    std::optional<terminal::Selection> selection;
    std::optional<terminal::Pos> press;
    bool selection_shown = false;
    std::optional<Click> last_click;
    unsigned click_count = 0;
    double alt_wheel_remainder = 0;
    std::optional<WaitingPaste> waiting_paste;

    TabState(TabId tab, QString title, ::ssh::command::SshTarget what,
             std::unique_ptr<::ssh::session::SshSession> running, unsigned rows)
        : id(tab), name(std::move(title)), target(std::move(what)), session(std::move(running)), view(rows) {}

    ::ssh::session::LockedTerminal &terminal() const { return *session->terminal(); }
};

}  // namespace app::sessions::ssh
