/*
 * Keeps a one-to-one mapping between slots and rows and updates it for each new set of row
 * contents, so that content which only moved to another row is not rebuilt. update first keeps the
 * slots whose row is unchanged, and assign_lost_rows then finds slots for the other rows. The
 * mapping and the stored contents change only after all slots are chosen, and the returned Plan
 * tells the caller what to move and what to redraw.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace terminal {

// Assigns a fixed set of UI row items ("slots") to rows so that a slot whose content
// already equals a row's new content is reused (moved) instead of rebuilt. `hash_of(Item)`
// is found by argument-dependent lookup; contents are always compared before reuse.
template <typename Item>
class Recycler {
public:
    // A slot is in both lists when it goes to another row and gets new content as well.
    struct Plan {
        std::vector<std::pair<std::size_t, std::size_t>> moves;  // (slot, row) now shown elsewhere
        std::vector<std::size_t> changed;                        // slots whose content was replaced
    };

    Recycler(std::size_t count, const Item &initial)
        : items_(count, initial), row_of_item_(count), item_of_row_(count) {
        std::iota(row_of_item_.begin(), row_of_item_.end(), std::size_t{0});
        std::iota(item_of_row_.begin(), item_of_row_.end(), std::size_t{0});
    }

    std::size_t count() const { return items_.size(); }
    const Item &item(std::size_t slot) const { return items_[slot]; }
    std::size_t row_of_item(std::size_t slot) const { return row_of_item_[slot]; }
    std::size_t item_of_row(std::size_t row) const { return item_of_row_[row]; }

    // `rows` must hold exactly count() items; any other number is refused with an empty plan.
    Plan update(std::span<const Item> rows) {
        Plan plan;
        const std::size_t n = items_.size();
        if (rows.size() != n) return plan;
        // slot_of holds the slot chosen for each new row, and taken marks slots already given
        // away; together they keep a slot from serving two rows.
        std::vector<std::optional<std::size_t>> slot_of(n);
        std::vector<char> taken(n, 0);
        std::size_t kept = 0;
        for (std::size_t r = 0; r < n; ++r) {
            const std::size_t s = item_of_row_[r];
            // Unchanged rows are settled before any search, so that an equal row elsewhere, such
            // as another blank line, cannot take their slot.
            if (items_[s] == rows[r]) {
                slot_of[r] = s;
                taken[s] = 1;
                ++kept;
            }
        }
        if (kept < n) assign_lost_rows(rows, slot_of, taken, plan);
        for (std::size_t r = 0; r < n; ++r) {
            const std::size_t s = *slot_of[r];
            // The old row must be compared before row_of_item_ is overwritten below.
            if (row_of_item_[s] != r) plan.moves.emplace_back(s, r);
            item_of_row_[r] = s;
            row_of_item_[s] = r;
        }
        // This waits for the loop above, since row_of_item_ now gives the new row of each changed
        // slot.
        for (std::size_t s : plan.changed) items_[s] = rows[row_of_item_[s]];
        return plan;
    }

private:
    // Tries equal content first, then the row's own slot, then any slot left. With contents A B C
    // and new rows B C D, slots 1 and 2 go to rows 0 and 1, and slot 0 is left for row 2 and gets
    // D.
    void assign_lost_rows(std::span<const Item> rows, std::vector<std::optional<std::size_t>> &slot_of,
                          std::vector<char> &taken, Plan &plan) {
        const std::size_t n = items_.size();
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> index;
        for (std::size_t s = 0; s < n; ++s) {
            if (!taken[s]) index[hash_of(items_[s])].push_back(s);
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (slot_of[r]) continue;
            auto bucket = index.find(hash_of(rows[r]));
            if (bucket == index.end()) continue;
            auto &candidates = bucket->second;
            for (std::size_t k = 0; k < candidates.size(); ++k) {
                if (items_[candidates[k]] == rows[r]) {
                    slot_of[r] = candidates[k];
                    taken[candidates[k]] = 1;
                    // Removing the candidate makes a second equal row take a different slot; the
                    // order of candidates does not matter.
                    candidates[k] = candidates.back();
                    candidates.pop_back();
                    break;
                }
            }
        }
        for (std::size_t r = 0; r < n; ++r) {
            // Keeping the row's own slot, if still free, replaces content without a move.
            if (slot_of[r] || taken[item_of_row_[r]]) continue;
            slot_of[r] = item_of_row_[r];
            taken[item_of_row_[r]] = 1;
            plan.changed.push_back(item_of_row_[r]);
        }
        std::vector<std::size_t> free_slots;
        for (std::size_t s = 0; s < n; ++s) {
            if (!taken[s]) free_slots.push_back(s);
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (slot_of[r]) continue;
            // There are as many free slots as rows still open, because each row served so far took
            // exactly one, so the vector is not empty here.
            slot_of[r] = free_slots.back();
            free_slots.pop_back();
            plan.changed.push_back(*slot_of[r]);
        }
    }

    std::vector<Item> items_;
    std::vector<std::size_t> row_of_item_;
    // The inverse of row_of_item_: between updates, row_of_item_[item_of_row_[r]] == r.
    std::vector<std::size_t> item_of_row_;
};

}  // namespace terminal
