// One update check; see update_check.h.
#include "update/update_check.h"

#include "core/process_state.h"
#include "update/http_request_worker.h"
#include "update/update_dlg.h"
#include "update/updater_command_line.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QUrl>

#include <cmath>

namespace UpdateService {

QString address(const QString& editionAddress)
{
    const QString configured = qEnvironmentVariable(kServiceEnvironment);
    if (!configured.isEmpty())
        return configured;
    if (editionAddress.isEmpty())
        return editionAddress;
    QUrl url(editionAddress, QUrl::TolerantMode);
    url.setHost(QString::fromLatin1(kReservedHost));
    url.setPort(-1);
    return url.toString();
}

} // namespace UpdateService

namespace {

// "code" rejects the reply when it is a whole number other than 0; absent, not a number or not whole is 0.
bool codeRejects(const QJsonValue& code)
{
    if (!code.isDouble())
        return false;
    const double value = code.toDouble();
    return std::isfinite(value) && std::floor(value) == value && value != 0.0;
}

} // namespace

UpdateCheckReply readUpdateCheckReply(const QByteArray& body)
{
    UpdateCheckReply reply;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return reply;
    const QJsonObject object = document.object();
    if (codeRejects(object.value(QStringLiteral("code"))))
        return reply;
    reply.accepted = true;
    reply.ret = object.value(QStringLiteral("ret")).toObject();
    reply.type = reply.ret.value(QStringLiteral("type")).toString();
    reply.deployment = reply.ret.value(QStringLiteral("deployment")).toString();
    reply.description = reply.ret.value(QStringLiteral("description")).toString();
    reply.cnumber = reply.ret.value(QStringLiteral("cnumber")).toString();
    reply.package = reply.ret.value(QStringLiteral("package")).toString();
    return reply;
}

UpdateCheck::UpdateCheck(QString serviceAddress, UpdateDialogHost host, QObject* parent)
    : QObject(parent)
    , m_serviceAddress(std::move(serviceAddress))
    , m_host(std::move(host))
{
}

UpdateCheck::~UpdateCheck()
{
    // The worker is a child: it goes with the check and aborts its request without a reply.
    delete m_dialog;
}

updateDlg* UpdateCheck::dialog() const
{
    return m_dialog;
}

void UpdateCheck::doCheckUpdate(const QString& clientVersion, const QString& firmwareVersion)
{
    qDebug().noquote() << clientVersion << firmwareVersion;
    m_firmwareVersion = firmwareVersion;
    HttpRequestParams request(m_serviceAddress, QStringLiteral("GET"));
    request.addParameter(QStringLiteral("fwversion"), firmwareVersion);
    request.addParameter(QStringLiteral("version"), clientVersion);
    request.addParameter(QStringLiteral("noencrypt"), QStringLiteral("1"));
    if (m_worker) {
        // A request still under way is dropped without a reply.
        m_worker->disconnect(this);
        m_worker->deleteLater();
    }
    m_worker = new HttpRequestWorker(this);
    connect(m_worker, &HttpRequestWorker::on_execution_finished, this, &UpdateCheck::handle_doCheckUpdate);
    m_worker->execute(request);
}

void UpdateCheck::handle_doCheckUpdate(HttpRequestWorker* worker)
{
    m_handlingReply = true;
    QPointer<UpdateCheck> self(this);
    handleReply(worker);
    if (!self)
        return;
    m_handlingReply = false;
    emit replyHandled();
}

void UpdateCheck::handleReply(HttpRequestWorker* worker)
{
    if (worker->errorType() != 0) {
        m_result = kNoDialog;
        return;
    }
    const UpdateCheckReply reply = readUpdateCheckReply(worker->response());
    if (!reply.accepted) {
        m_result = kNoDialog;
        return;
    }

    m_ret = reply.ret;
    m_descriptionText = reply.description;
    m_numberText = reply.cnumber;

    if (reply.type == QLatin1String("0")) {
        showDialog();
    } else if (reply.type == QLatin1String("1")) {
        pendingUpdaterArguments() = UpdaterCommandLine::silent(reply.package, reply.deployment, m_firmwareVersion);
        updatePending() = true;
        m_result = kNoDialog;
    }
}

void UpdateCheck::showDialog()
{
    delete m_dialog;
    m_dialog = new updateDlg(m_numberText, m_descriptionText);
    m_dialog->setCloseApplication(m_host.closeApplication);
    if (m_host.mainWindowGeometry) {
        const QRect main = m_host.mainWindowGeometry();
        const int centreX = main.x() + (main.width() - 1) / 2;
        const int centreY = main.y() + (main.height() - 1) / 2;
        m_dialog->move(centreX - m_dialog->width() / 2, centreY - m_dialog->height() / 2);
    }
    m_dialog->setInfo(m_ret, m_firmwareVersion);
    QPointer<UpdateCheck> self(this);
    emit dialogShown(m_dialog);
    if (!self || !m_dialog)
        return;
    m_dialog->exec();
    if (self)
        m_result = kDialogClosed;
}
