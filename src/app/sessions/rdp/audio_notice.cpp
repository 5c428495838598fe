/*
 * Carries the news of missing audio devices from the session to the user. The sink posts to the UI
 * thread, which stores the note in the tab; it is shown at once if the tab is in front and
 * connected, and otherwise waits there for a later call.
 */
#include "app/sessions/rdp/audio_notice.h"

#include "app/sessions/rdp/tab_note.h"

namespace app::sessions::rdp {

QString audio_notice_text(uint8_t missing) {
    const QString cause = QStringLiteral("the audio service of this computer (PulseAudio) did not answer.");
    const bool playback = missing & ::rdp::MISSING_PLAYBACK, capture = missing & ::rdp::MISSING_CAPTURE;
    if (playback && capture) return QStringLiteral("No sound or microphone in this session: ") + cause;
    if (playback) return QStringLiteral("No sound in this session: ") + cause;
    if (capture) return QStringLiteral("No microphone in this session: ") + cause;
    return {};
}

::rdp::MissingAudioSink make_missing_audio_sink(std::weak_ptr<RdpTab> weak, WeakWindow window) {
    return [weak, window](uint8_t missing) {
        post_to_ui(window, [weak, missing](MainWindow &alive) {
            // The tab may have gone between the post and this run.
            const auto tab = weak.lock();
            if (!tab) return;
            const bool shown = alive.get_active_connection_tab() == int(tab->id);
            if (missing & ::rdp::MISSING_CAPTURE) {
                tab->microphone.store(false);
                if (shown) alive.set_session_mic_active(false);
            }
            {
                std::lock_guard lock(tab->mutex);
                if (!tab->open) return;
                // Replaces a note not shown yet, so `missing` has to hold all devices missing so
                // far.
                tab->pending_notice = audio_notice_text(missing);
            }
            // Called with the mutex released, as the function locks it itself.
            if (shown) show_pending_audio_notice(alive, *tab);
        });
    };
}

void show_pending_audio_notice(MainWindow &window, RdpTab &tab) {
    // Devices go missing while the session is set up: they are told together, once it shows.
    if (!tab.has_connected.load()) return;
    QString note;
    {
        std::lock_guard lock(tab.mutex);
        // Taken out as it is read, so a note is shown once.
        note = std::exchange(tab.pending_notice, QString());
    }
    if (!note.isEmpty()) show_tab_note(window, note);
}

}  // namespace app::sessions::rdp
