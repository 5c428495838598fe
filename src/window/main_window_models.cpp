#include "window/main_window_rows.h"

const std::vector<RowRole<ConnectionTab>> &ConnectionTab::roles() {
    static const std::vector<RowRole<ConnectionTab>> ROLES = {
        {"id", [](const ConnectionTab &r) { return QVariant(r.id); }},
        {"name", [](const ConnectionTab &r) { return QVariant(r.name); }},
        {"status", [](const ConnectionTab &r) { return QVariant(r.status); }},
    };
    return ROLES;
}

const std::vector<RowRole<ServerNode>> &ServerNode::roles() {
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

QVariantMap TermRun::to_variant() const {
    return {{"text", text}, {"col", col},       {"cols", cols},
            {"fg", fg},     {"bg", bg},         {"has_bg", has_bg},
            {"bold", bold}, {"italic", italic}, {"underline", underline}};
}

const std::vector<RowRole<TermRow>> &TermRow::roles() {
    static const std::vector<RowRole<TermRow>> ROLES = {
        {"runs",
         [](const TermRow &r) {
             QVariantList runs;
             runs.reserve(qsizetype(r.runs.size()));
             for (const auto &run : r.runs) runs.push_back(run.to_variant());
             return QVariant(runs);
         }},
    };
    return ROLES;
}

const std::vector<RowRole<SelRect>> &SelRect::roles() {
    static const std::vector<RowRole<SelRect>> ROLES = {
        {"col", [](const SelRect &r) { return QVariant(r.col); }},
        {"cols", [](const SelRect &r) { return QVariant(r.cols); }},
        {"row", [](const SelRect &r) { return QVariant(r.row); }},
    };
    return ROLES;
}

const std::vector<RowRole<IntRow>> &IntRow::roles() {
    static const std::vector<RowRole<IntRow>> ROLES = {
        {"value", [](const IntRow &r) { return QVariant(r.value); }},
    };
    return ROLES;
}
