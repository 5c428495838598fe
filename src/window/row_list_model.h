#pragma once

#include <QAbstractListModel>

#include <vector>

#include "window/main_window_rows.h"

// The list model behind one MainWindow list property. Its count is observable from QML.
class RowModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY count_changed)
public:
    using QAbstractListModel::QAbstractListModel;
    int count() const { return rowCount(); }
signals:
    void count_changed();
    // Once after each set_rows, when every change of it has been reported.
    void rows_set();
};

// Rows are replaced in place: changed rows send dataChanged, extra rows are inserted or removed at
// the tail, so QML delegates of unchanged rows survive every update.
template <class Row>
class RowListModel : public RowModelBase {
public:
    using RowModelBase::RowModelBase;

    const std::vector<Row> &rows() const { return rows_; }

    void set_rows(std::vector<Row> rows) {
        const int old_size = int(rows_.size());
        const int new_size = int(rows.size());
        const int common = std::min(old_size, new_size);
        for (int i = 0; i < common; ++i) {
            if (rows_[i] == rows[i]) continue;
            rows_[i] = std::move(rows[i]);
            emit dataChanged(index(i), index(i));
        }
        if (new_size > old_size) {
            beginInsertRows({}, old_size, new_size - 1);
            for (int i = old_size; i < new_size; ++i) rows_.push_back(std::move(rows[i]));
            endInsertRows();
        } else if (new_size < old_size) {
            beginRemoveRows({}, new_size, old_size - 1);
            rows_.resize(new_size);
            endRemoveRows();
        }
        if (new_size != old_size) emit count_changed();
        emit rows_set();
    }

    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }

    QVariant data(const QModelIndex &index, int role) const override {
        const auto &roles = Row::roles();
        const int field = role - Qt::UserRole;
        if (!index.isValid() || index.row() >= int(rows_.size()) || field < 0 || field >= int(roles.size()))
            return {};
        return roles[field].get(rows_[index.row()]);
    }

    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        const auto &roles = Row::roles();
        for (int i = 0; i < int(roles.size()); ++i) names.insert(Qt::UserRole + i, roles[i].name);
        return names;
    }

private:
    std::vector<Row> rows_;
};
