/*
 * Ranks tree entries against a search text. search_rows looks up each connection's address and
 * user name by id, has search_score rate the entry, drops those that score 0 and sorts the rest
 * into flat rows. Matching ignores case only because both sides are lower-cased: the query by
 * search_query beforehand, the names and fields here.
 */
#include <algorithm>
#include <unordered_map>

#include "app/tree/tree.h"

namespace app::tree {
namespace {

// Every code point of the query occurs in the name in the same order.
bool is_subsequence(const QString &query, const QString &name) {
    // Compared as code points, so a character stored as a surrogate pair counts as one.
    const QList<uint> wanted = query.toUcs4();
    const QList<uint> text = name.toUcs4();
    auto at = text.cbegin();
    for (uint code_point : wanted) {
        at = std::find(at, text.cend(), code_point);
        if (at == text.cend()) return false;
        // Steps past the match, so a repeated character needs a second occurrence: "ss" is not
        // found in "s".
        ++at;
    }
    return true;
}

ServerNode to_flat_row(const db::NodeRecord &record) {
    return ServerNode{record.id,
                      QString::fromStdString(record.name),
                      0,
                      record.is_folder,
                      record.is_expanded,
                      QString::fromStdString(record.protocol),
                      QString::fromStdString(record.security_protocol)};
}

}  // namespace

QString search_query(const QString &text) { return text.trimmed().toLower(); }

int search_score(const QString &query, const QString &lowered_name, const db::SearchFields *fields) {
    // The first rule that fits wins. For the query "db", "db-main" gives 100, "old-db" 50 and
    // "dev-box" 20.
    int score = lowered_name.startsWith(query)        ? 100
                : lowered_name.contains(query)        ? 50
                : is_subsequence(query, lowered_name) ? 20
                                                      : 0;
    // The bonuses also count when the name gives 0, so a connection found by its address alone
    // still scores 40.
    if (fields) {
        if (QString::fromStdString(fields->ip).toLower().contains(query)) score += 40;
        if (QString::fromStdString(fields->username).toLower().contains(query)) score += 30;
    }
    return score;
}

std::vector<ServerNode> search_rows(const std::vector<db::NodeRecord> &records,
                                    const std::vector<db::SearchFields> &fields, const QString &query) {
    // Points into `fields`, which must stay unchanged during the search; for a repeated id the
    // first entry is kept.
    std::unordered_map<int32_t, const db::SearchFields *> by_id;
    by_id.reserve(fields.size());
    for (const auto &field : fields) by_id.emplace(field.id, &field);

    std::vector<std::pair<int, const db::NodeRecord *>> scored;
    for (const auto &record : records) {
        const db::SearchFields *connection = nullptr;
        if (!record.is_folder) {
            auto found = by_id.find(record.id);
            if (found != by_id.end()) connection = found->second;
        }
        const int score = search_score(query, QString::fromStdString(record.name).toLower(), connection);
        if (score != 0) scored.emplace_back(score, &record);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });

    std::vector<ServerNode> rows;
    rows.reserve(scored.size());
    for (const auto &[score, record] : scored) rows.push_back(to_flat_row(*record));
    return rows;
}

}  // namespace app::tree
