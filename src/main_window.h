/*
 * A plain QObject that adds only a constructor taking its parent.
 */
#pragma once

#include <QObject>

class MainWindow : public QObject {
    Q_OBJECT
public:
    explicit MainWindow(QObject *parent = nullptr) : QObject(parent) {}
};
