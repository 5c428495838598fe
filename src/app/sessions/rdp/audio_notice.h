#pragma once

#include "app/sessions/rdp/tab_state.h"
#include "rdp/types.h"
#include "window/main_window.h"

#include <QString>

#include <cstdint>
#include <memory>

// What an RDP tab says when its session has to do without this computer's sound or microphone.
namespace app::sessions::rdp {

// The note for the devices missing so far (::rdp::MissingAudio bits); empty for none.
QString audio_notice_text(uint8_t missing);

// The sink of a tab's session record: the tab keeps the note, drops its microphone and shows
// the note at once when it is in front. Holds no strong reference to the tab.
::rdp::MissingAudioSink make_missing_audio_sink(std::weak_ptr<RdpTab> tab, WeakWindow window);

// UI thread: once the tab has connected, shows its note if it has one it has not shown yet, for
// a while (tab_note).
void show_pending_audio_notice(MainWindow &window, RdpTab &tab);

}  // namespace app::sessions::rdp
