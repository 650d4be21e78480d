// Recording fakes of the input subsystem's seams: an output sink, a player clock on virtual time, a desktop
// and a scripted button source.
#pragma once

#include "input/button_source.h"
#include "input/input_sink.h"
#include "input/player_services.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Events as short texts: "k30+" (key 30 down), "right-", "move 10,-5", "wheel -1". Shared, since the sink
// itself goes into the client.
struct EventLog {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }
};

class RecordingSink : public InputSink {
public:
    explicit RecordingSink(std::shared_ptr<EventLog> log) : m_log(std::move(log)) {}
    void key(int code, bool down) override { m_log->add("k" + std::to_string(code) + (down ? "+" : "-")); }
    void button(PointerButton button, bool down) override
    {
        static const char* names[] = {"left", "right", "middle", "back", "forward"};
        m_log->add(std::string(names[int(button)]) + (down ? "+" : "-"));
    }
    void motion(int dx, int dy) override { m_log->add("move " + std::to_string(dx) + "," + std::to_string(dy)); }
    void wheel(int notches) override { m_log->add("wheel " + std::to_string(notches)); }
    void flush() override {}

private:
    std::shared_ptr<EventLog> m_log;
};

// Virtual time: every sleep returns at once and advances the clock; a hook sees each sleep first.
class VirtualClock : public PlayerClock {
public:
    struct State {
        std::mutex mutex;
        long long now = 0;
        std::vector<int> sleeps;
        // Called with the sleep's length and its index before the time advances.
        std::function<void(int ms, int index)> onSleep;
    };
    explicit VirtualClock(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void sleepMs(int ms) override
    {
        std::function<void(int, int)> hook;
        int index = 0;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            hook = m_state->onSleep;
            index = int(m_state->sleeps.size());
            m_state->sleeps.push_back(ms);
            m_state->now += ms;
        }
        if (hook)
            hook(ms, index);
    }
    void interrupt() override {}

private:
    std::shared_ptr<State> m_state;
};

class RecordingDesktop : public MacroDesktop {
public:
    explicit RecordingDesktop(std::shared_ptr<EventLog> log) : m_log(std::move(log)) {}
    void movePointer(int x, int y) override { m_log->add("pointer " + std::to_string(x) + "," + std::to_string(y)); }
    void typeText(const QString& text) override { m_log->add("text " + text.toStdString()); }
    void runShortcut(const QString& word) override { m_log->add("shortcut " + word.toStdString()); }

private:
    std::shared_ptr<EventLog> m_log;
};

// Hands out a fixed list of strokes, then reports Stopped; records what the filter did with each one.
class ScriptedButtonSource : public ButtonSource {
public:
    struct Record {
        std::vector<std::string> decisions;  // "pass 4", "swallow 8", "swallow 64 free"
        std::vector<quint16> buttonSets;
    };
    ScriptedButtonSource(std::vector<ButtonStroke> strokes, std::shared_ptr<Record> record)
        : m_strokes(strokes.begin(), strokes.end()), m_record(std::move(record))
    {
    }
    bool open() override { return true; }
    void setButtons(quint16 values) override { m_record->buttonSets.push_back(values); }
    Wait wait(ButtonStroke* stroke) override
    {
        if (m_strokes.empty())
            return Wait::Stopped;
        *stroke = m_strokes.front();
        m_strokes.pop_front();
        return Wait::Stroke;
    }
    void pass(const ButtonStroke& stroke) override { m_record->decisions.push_back("pass " + std::to_string(stroke.state)); }
    void swallow(const ButtonStroke& stroke, Pointer pointer) override
    {
        m_record->decisions.push_back("swallow " + std::to_string(stroke.state)
                                      + (pointer == Pointer::Free ? " free" : ""));
    }
    void stop() override {}

private:
    std::deque<ButtonStroke> m_strokes;
    std::shared_ptr<Record> m_record;
};
