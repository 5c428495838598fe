/*
 * Gives each row type its table of roles, pairing the name a field is read under with a function
 * that wraps the field in a QVariant. A field without a line in its table cannot be read through
 * these roles.
 */
#include "window/main_window_rows.h"

#include "window/row_list_model.h"

const std::vector<RowRole<ConnectionTab>> &ConnectionTab::roles() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost no allocation.
    static const std::vector<RowRole<ConnectionTab>> ROLES = {
        {"id", [](const ConnectionTab &r) { return QVariant(r.id); }},
        {"name", [](const ConnectionTab &r) { return QVariant(r.name); }},
        {"status", [](const ConnectionTab &r) { return QVariant(r.status); }},
    };
    return ROLES;
}

const std::vector<RowRole<ServerNode>> &ServerNode::roles() {
    // The getters copy the field into the QVariant, so a value already handed out does not follow
    // later changes to the row.
    static const std::vector<RowRole<ServerNode>> ROLES = {
        {"id", [](const ServerNode &r) { return QVariant(r.id); }},
        {"name", [](const ServerNode &r) { return QVariant(r.name); }},
        {"depth", [](const ServerNode &r) { return QVariant(r.depth); }},
        {"is_folder", [](const ServerNode &r) { return QVariant(r.is_folder); }},
        {"is_expanded", [](const ServerNode &r) { return QVariant(r.is_expanded); }},
        {"protocol", [](const ServerNode &r) { return QVariant(r.protocol); }},
        {"security_protocol", [](const ServerNode &r) { return QVariant(r.security_protocol); }},
    };
    return ROLES;
}

const std::vector<RowRole<TermRun>> &TermRun::roles() {
    static const std::vector<RowRole<TermRun>> ROLES = {
        {"text", [](const TermRun &r) { return QVariant(r.text); }},
        {"col", [](const TermRun &r) { return QVariant(r.col); }},
        {"cols", [](const TermRun &r) { return QVariant(r.cols); }},
        {"fg", [](const TermRun &r) { return QVariant(r.fg); }},
        {"bg", [](const TermRun &r) { return QVariant(r.bg); }},
        {"has_bg", [](const TermRun &r) { return QVariant(r.has_bg); }},
        {"bold", [](const TermRun &r) { return QVariant(r.bold); }},
        {"italic", [](const TermRun &r) { return QVariant(r.italic); }},
        {"underline", [](const TermRun &r) { return QVariant(r.underline); }},
    };
    return ROLES;
}

const std::vector<RowRole<TermRow>> &TermRow::roles() {
    // The runs go out as a plain QObject pointer, a type QML can use as an object without knowing
    // the exact class. The row's smart pointer keeps ownership: the QVariant does not keep the
    // object alive.
    static const std::vector<RowRole<TermRow>> ROLES = {
        {"runs", [](const TermRow &r) { return QVariant::fromValue(static_cast<QObject *>(r.runs.get())); }},
    };
    return ROLES;
}

const std::vector<RowRole<SelRect>> &SelRect::roles() {
    // There is no role for a height in rows, so one entry describes cells of a single row.
    static const std::vector<RowRole<SelRect>> ROLES = {
        {"col", [](const SelRect &r) { return QVariant(r.col); }},
        {"cols", [](const SelRect &r) { return QVariant(r.cols); }},
        {"row", [](const SelRect &r) { return QVariant(r.row); }},
    };
    return ROLES;
}
