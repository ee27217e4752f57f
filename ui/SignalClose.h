#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a normal close of the main window,
// so that logging out or a kill never leaves a memory powered. The signal
// handler only writes to a pipe; the close runs in the event loop.
class SignalClose : public QObject {
    Q_OBJECT
public:
    explicit SignalClose(std::function<void()> onSignal, QObject* parent = nullptr);
    ~SignalClose() override;

private:
    void readSignal();

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};
