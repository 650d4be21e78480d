// Base class of the main window: the frameless window layer builds on it.
#pragma once

#include <QWidget>

class PsMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit PsMainWindow(QWidget* parent = nullptr) : QWidget(parent) {}
};
