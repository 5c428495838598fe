#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/tree/tree.h"
#include "window/main_window.h"

namespace app::tree {
namespace {

ServerNode to_row(const db::NodeRecord &record, int depth) {
    return ServerNode{record.id,
                      QString::fromStdString(record.name),
                      depth,
                      record.is_folder,
                      record.is_expanded,
                      QString::fromStdString(record.protocol),
                      QString::fromStdString(record.security_protocol)};
}

}  // namespace

std::vector<ServerNode> build_visible_nodes(const std::vector<db::NodeRecord> &records) {
    // Children of each parent, in sibling order.
    std::unordered_map<int32_t, std::vector<const db::NodeRecord *>> children;
    for (const auto &record : records) children[record.parent_id].push_back(&record);
    for (auto &[parent, siblings] : children)
        std::stable_sort(siblings.begin(), siblings.end(), [](const auto *a, const auto *b) {
            return a->position != b->position ? a->position < b->position : a->id < b->id;
        });

    // Pre-order walk with an explicit stack; each parent's children are taken once, so a damaged
    // table (an id listed as its own ancestor, even -1) cannot make the walk loop.
    std::vector<ServerNode> rows;
    std::vector<std::pair<std::vector<const db::NodeRecord *>, std::size_t>> stack;
    auto descend = [&](int32_t parent) {
        auto found = children.find(parent);
        if (found == children.end()) return;
        stack.emplace_back(std::move(found->second), 0);
        children.erase(found);
    };
    descend(-1);
    while (!stack.empty()) {
        auto &[siblings, next] = stack.back();
        if (next == siblings.size()) {
            stack.pop_back();
            continue;
        }
        const db::NodeRecord &record = *siblings[next++];
        rows.push_back(to_row(record, int(stack.size()) - 1));
        if (record.is_folder && record.is_expanded) descend(record.id);
    }
    return rows;
}

db::DbResult<std::vector<ServerNode>> listed_rows(db::Database &database, const QString &query) {
    auto records = database.get_all_nodes();
    if (!records) return std::move(records).error();
    if (query.isEmpty()) return build_visible_nodes(*records);
    // One read of every connection's address and user name; when it fails no bonus is given.
    auto fields = database.get_search_fields();
    return search_rows(*records, fields ? *fields : std::vector<db::SearchFields>{}, query);
}

db::DbResult<void> refresh_servers_list(MainWindow &window, db::Database &database) {
    auto rows = listed_rows(database, window.get_search_query());
    if (!rows) return std::move(rows).error();
    window.set_servers(*rows);
    return {};
}

}  // namespace app::tree
