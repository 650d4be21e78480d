// The button filter: takes the strokes of the mapped mouse buttons from a button source, looks them up in the
// remap table and starts or stops the mapped commands; every other stroke passes unchanged.
#pragma once

#include "input/button_source.h"
#include "input/remap_table.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>

class QThread;

// What the filter asks of the main window, on the filter's thread.
struct FilterActions {
    std::function<void(const CommandTask&)> runCommands;
    std::function<void()> stopMacroOutput;
};

class DEVICE_FILTER : public QObject {
    Q_OBJECT
public:
    // Moves itself to `thread` (when given) and starts with it.
    DEVICE_FILTER(QThread* thread, DefineLookup lookup, std::unique_ptr<ButtonSource> source, FilterActions actions);
    ~DEVICE_FILTER() override;

    // Replaces the remap table with the one parsed from the page's map; false (and an empty table) when the
    // text is not XML with the root "map". The source then takes exactly the mapped buttons.
    bool refreshVirtualDrive(const QString& virtualStr);
    RemapTable remapTable() const;

    // Makes start() return. Safe from any thread.
    void stop();

    // One stroke through a copy of the table: true when the table holds its button (the stroke is then
    // swallowed and handled), false when it must pass.
    bool filterStroke(quint16 state);

    // The press values of the buttons a table maps (right, middle, button 4, button 5; never the left button).
    static quint16 mappedButtons(const RemapTable& table);

public slots:
    // The filter loop; returns when stop() is called or the source fails.
    void start();

private:
    static ButtonSource::Pointer pointerWhileHeld(quint16 state, const RemapTable& table);
    void handleMouseStroke(quint16 state, const RemapTable& table);
    void run(const RemapEntry& entry, int releaseFlag);

    DefineLookup m_lookup;
    std::unique_ptr<ButtonSource> m_source;
    FilterActions m_actions;
    mutable QMutex m_mutex;
    RemapTable m_table;
    // Mapped buttons held down as the filter saw them; only the filter thread touches it.
    QList<RemapKey> m_pressed;
};
