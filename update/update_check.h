// One update check: asks the update service whether an update exists for a device's firmware version and
// acts on the answer (the update dialog, or a silent update started after shut-down).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class HttpRequestWorker;
class updateDlg;

// Where the update service is. The edition table names the service's address, but a default install sends
// nobody its version texts: the address's host is replaced by a reserved name that never resolves, unless
// the environment variable QUENMAR_UPDATE_SERVICE names the service's full address.
namespace UpdateService {

constexpr const char* kServiceEnvironment = "QUENMAR_UPDATE_SERVICE";
constexpr const char* kReservedHost = "update.velkortessarine.invalid";

// The address the update check asks: the setting when given, else editionAddress on the reserved host (empty
// stays empty).
QString address(const QString& editionAddress);

} // namespace UpdateService

// What a reply of the update service says. A reply that is no JSON object, or whose "code" is a whole number
// other than 0, is not accepted; the texts are read from its "ret" object (empty when absent or not texts).
struct UpdateCheckReply {
    bool accepted = false;
    QJsonObject ret;
    QString type;
    QString deployment;
    QString description;
    QString cnumber;
    QString package;
};

UpdateCheckReply readUpdateCheckReply(const QByteArray& body);

// What the update dialog needs from the rest of the program.
struct UpdateDialogHost {
    // The main window's geometry (position and size); the dialog is centred on it. Empty: not moved.
    std::function<QRect()> mainWindowGeometry;
    // Writes the page's files and quits: called after the updater has started.
    std::function<void()> closeApplication;
};

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // result: no reply handled yet (or a reply of another type), the check ended without a dialog, the
    // dialog was shown and closed.
    static constexpr int kPending = -1;
    static constexpr int kNoDialog = 0;
    static constexpr int kDialogClosed = 1;

    UpdateCheck(QString serviceAddress, UpdateDialogHost host, QObject* parent = nullptr);
    // Aborts a request still under way (no reply follows) and deletes the dialog.
    ~UpdateCheck() override;

    // Sends the request for the firmware version text; returns at once.
    void doCheckUpdate(const QString& clientVersion, const QString& firmwareVersion);

    int result() const { return m_result; }
    // True while the reply is being handled, that is while the update dialog runs; the check must then not
    // be deleted.
    bool isHandlingReply() const { return m_handlingReply; }
    updateDlg* dialog() const;
    QJsonObject ret() const { return m_ret; }
    // The reply's "ret"."description" and "ret"."cnumber" of the last reply that got that far.
    QString descriptionText() const { return m_descriptionText; }
    QString numberText() const { return m_numberText; }

signals:
    // The update dialog of this check is about to run (tests and callers that drive it).
    void dialogShown(updateDlg* dialog);
    // A reply has been handled (after the dialog, when one was shown, has closed).
    void replyHandled();

public slots:
    void handle_doCheckUpdate(HttpRequestWorker* worker);

private:
    void handleReply(HttpRequestWorker* worker);
    void showDialog();

    QString m_serviceAddress;
    UpdateDialogHost m_host;
    QString m_firmwareVersion;
    QPointer<HttpRequestWorker> m_worker;
    QPointer<updateDlg> m_dialog;
    QJsonObject m_ret;
    int m_result = kPending;
    bool m_handlingReply = false;
    QString m_descriptionText;
    QString m_numberText;
};
