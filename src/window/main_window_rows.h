#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class RowModelBase;

// Row types of the MainWindow list properties. Each lists its fields as model roles, named as
// the fields, so QML delegates read them by name.

template <class Row>
struct RowRole {
    const char *name;
    QVariant (*get)(const Row &);
};

// One open session tab of any protocol.
struct ConnectionTab {
    int id = 0;
    QString name;
    QString status;  // "connecting", "connected" or "ended"
    bool operator==(const ConnectionTab &) const = default;
    static const std::vector<RowRole<ConnectionTab>> &roles();
};

// One visible row of the connection tree.
struct ServerNode {
    int id = 0;
    QString name;
    int depth = 0;
    bool is_folder = false;
    bool is_expanded = false;
    QString protocol;
    QString security_protocol;
    bool operator==(const ServerNode &) const = default;
    static const std::vector<RowRole<ServerNode>> &roles();
};

// One run of equally styled terminal text, in cells.
struct TermRun {
    QString text;
    int col = 0;
    int cols = 0;
    QColor fg;
    QColor bg;  // transparent black when the run has no background of its own
    bool has_bg = false;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const TermRun &) const = default;
    static const std::vector<RowRole<TermRun>> &roles();
};

// One row slot of the terminal view: its runs are a list model of their own (RowListModel of
// TermRun), so one row's runs change without touching the other rows.
struct TermRow {
    std::shared_ptr<RowModelBase> runs;
    bool operator==(const TermRow &) const = default;
    static const std::vector<RowRole<TermRow>> &roles();
};

// One selection rectangle, in cells.
struct SelRect {
    int col = 0;
    int cols = 0;
    int row = 0;
    bool operator==(const SelRect &) const = default;
    static const std::vector<RowRole<SelRect>> &roles();
};
