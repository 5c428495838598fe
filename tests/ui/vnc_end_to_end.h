#pragma once

#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sessions/vnc/session.h"
#include "app/tree/tree.h"
#include "quick/frame_image_item.h"
#include "rdp_end_to_end.h"

// The whole UI with the tree and the VNC controller wired over a real store, for tests that make
// VNC connections in the sidebar and connect them as the inspector does.
class VncEndToEnd : public RdpEndToEnd {
protected:
    void SetUp() override {
        RdpEndToEnd::SetUp();
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        app::tree::wire(ui.window, store_);
        app::sessions::vnc::wire(ui.window, store_);
        ui.settle();
    }

    // A new VNC connection from the sidebar's popup, saved with this address, then read again for
    // the inspector, as selecting it reads it.
    int new_connection(const QString &name, uint16_t port, const QString &password, const QString &mode) {
        const int id = ui.new_connection(name, "VNC");
        if (id < 0) return -1;
        ui.window.invoke_save_vnc_details(id, "127.0.0.1", QString::number(port), {}, password, mode, false,
                                          true, "TrueColor", true);
        EXPECT_TRUE(
            pump_until([&] { return !ui.window.get_server_details_saving(); }, std::chrono::seconds(10)));
        EXPECT_EQ(ui.window.get_save_feedback(), QStringLiteral("Saved"));
        ui.window.invoke_vnc_load_details(id);
        EXPECT_TRUE(pump_until([&] { return ui.entry_loaded(); }, std::chrono::seconds(10)));
        EXPECT_EQ(ui.window.get_server_port(), QString::number(port)) << "the load read what was saved";
        return id;
    }
    // What the inspector's Connect passes: the loaded form.
    void connect_selected() {
        MainWindow &w = ui.window;
        w.invoke_connect_vnc(w.get_selected_server_id(), w.get_server_ip(), w.get_server_port(),
                             w.get_server_username(), w.get_server_password(), w.get_vnc_security_mode(),
                             w.get_vnc_view_only(), w.get_vnc_shared_session(), w.get_vnc_color_depth(),
                             w.get_vnc_enable_clipboard());
    }
    std::optional<ConnectionTab> vnc_row(int tab) {
        for (const ConnectionTab &row : ui.window.vnc_tabs_rows())
            if (row.id == tab) return row;
        return std::nullopt;
    }
    bool vnc_status(int tab, const char *status) {
        const auto row = vnc_row(tab);
        return row && row->status == status;
    }
    QQuickItem *view() { return loaded("view_VncSessionView"); }
    // Connects the selected entry and waits until its tab is connected and shows a picture; the
    // tab's id, or -1.
    int connect_until_shown() {
        connect_selected();
        const int tab = ui.window.get_active_connection_tab();
        if (pump_until(
                [&] { return vnc_status(tab, "connected") && !ui.window.get_active_vnc_frame().isNull(); }))
            return tab;
        ADD_FAILURE() << "the tab did not show the desktop: " << ui.window.get_vnc_banner().toStdString();
        return -1;
    }
    // Connects the selected entry and waits for the certificate question of its server; the tab's
    // id, or -1 when no question came.
    int connect_to_prompt() {
        connect_selected();
        const int tab = ui.window.get_active_connection_tab();
        if (!pump_until([&] { return prompt_ready() || vnc_status(tab, "ended"); },
                        std::chrono::seconds(15)) ||
            !prompt()) {
            ADD_FAILURE() << "no certificate question: " << ui.window.get_vnc_banner().toStdString();
            return -1;
        }
        return tab;
    }
    // Connects the selected entry and waits until its tab is connected with the served desktop at
    // the view's size, so that the picture is shown at its natural size; the tab's id, or -1.
    int connect_at_view_size() {
        connect_selected();
        const int tab = ui.window.get_active_connection_tab();
        if (!pump_until([&] { return vnc_status(tab, "connected") && view(); })) {
            ADD_FAILURE() << "the tab did not connect: " << ui.window.get_vnc_banner().toStdString();
            return -1;
        }
        const QSize shown(int(view()->width()), int(view()->height()));
        if (!pump_until([&] { return ui.window.get_active_vnc_frame().size() == shown; })) {
            ADD_FAILURE() << "the desktop never took the view's size";
            return -1;
        }
        return tab;
    }
    // The window position that shows the desktop point (x, y): the window pixel that holds the
    // point's centre.
    QPoint on_screen(double x, double y) { return on_screen_mapping()(x, y); }
    std::function<QPoint(double, double)> on_screen_mapping() {
        QQuickItem *frame = ui.find("frame", view());
        const QImage image = frame->property("image").value<QImage>();
        const QRectF shown = aspect_fit(QSizeF(image.size()), QRectF(0, 0, frame->width(), frame->height()));
        const double scale = shown.width() / image.width();
        return [frame, shown, scale](double x, double y) {
            const QPointF centre =
                frame->mapToScene(QPointF(shown.x() + (x + 0.5) * scale, shown.y() + (y + 0.5) * scale));
            return QPoint(int(std::floor(centre.x())), int(std::floor(centre.y())));
        };
    }

    // The grid points of the shown desktop (a point every `step` pixels in each direction) at
    // which the window's own picture differs from the served screen `served` (packed RGB rows of
    // the desktop's size), as "x,y"; the toolbar's grip, drawn over the desktop, aside.
    std::vector<std::string> differences(const std::vector<uint8_t> &served, int step) {
        const QImage desktop = ui.window.get_active_vnc_frame();
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(ui.quick()->winId()).toImage();
        const qreal ratio = qreal(shown.width()) / ui.quick()->width();
        QQuickItem *grip = ui.find("grip", view());
        const QRectF over = grip && grip->isVisible() ? grip->mapRectToScene(grip->boundingRect()) : QRectF();
        std::vector<std::string> out;
        if (served.size() != size_t(desktop.width()) * desktop.height() * 3) return {"the served size"};
        const auto to_window = on_screen_mapping();
        for (int y = step / 2; y < desktop.height(); y += step)
            for (int x = step / 2; x < desktop.width(); x += step) {
                const QPoint point = to_window(x, y);
                if (over.contains(point)) continue;
                const QColor got = shown.pixelColor((QPointF(point) * ratio).toPoint());
                const size_t i = (size_t(y) * desktop.width() + x) * 3;
                if (std::abs(got.red() - served[i]) > 8 || std::abs(got.green() - served[i + 1]) > 8 ||
                    std::abs(got.blue() - served[i + 2]) > 8)
                    out.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        return out;
    }

    db::Store store_;
};
