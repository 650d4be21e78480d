// One HTTP request over its own network access manager: parameters in the query, as a form-encoded body or
// as a multipart body with files, and the outcome reported by one signal.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// How the string parameters of a request travel.
enum class HttpBodyLayout : int {
    unset = 0,          // chosen by execute from the verb
    inQuery = 1,        // in the URL's query; no body
    formUrlEncoded = 2, // the body, "application/x-www-form-urlencoded"
    multipart = 3,      // with the files, a multipart body
};

struct HttpRequestFilePart {
    QString variableName;    // the form field name
    QString localFileName;   // the file to send
    QString requestFileName; // the file name announced to the server; may be empty
    QString mimeType;        // may be empty
};

struct HttpRequestParams {
    HttpRequestParams() = default;
    HttpRequestParams(const QString& url, const QString& method);

    // Layout unset, url empty, method "GET"; parameters and files stay.
    void reset();
    // Sets one parameter; a second call with the same key replaces its value.
    void addParameter(const QString& key, const QString& value);

    QString url;
    QString method = QStringLiteral("GET");
    HttpBodyLayout layout = HttpBodyLayout::unset;
    QMap<QString, QString> parameters; // ascending key order
    QList<HttpRequestFilePart> files;
};

class HttpRequestWorker : public QObject {
    Q_OBJECT
public:
    // The fixed User-Agent of every request.
    static constexpr const char* kUserAgent = "Agent name goes here";
    // The error code of a request refused by the transport rules before it was sent.
    static constexpr int kRefusedError = 301; // QNetworkReply::ProtocolUnknownError
    // The error code of a reply refused for its size (networklimits::kMaxReplyBytes).
    static constexpr int kTooLargeError = 299; // QNetworkReply::UnknownContentError

    explicit HttpRequestWorker(QObject* parent = nullptr);
    // Aborts a request still under way; no signal follows.
    ~HttpRequestWorker() override;

    // Builds and sends the request; the outcome arrives later as on_execution_finished. The query is appended
    // to params.url and unnamed file parts get their announced name, so the record is changed. An address
    // outside the transport rules, or on a reserved ".invalid" host, fails without being sent. A reply body
    // announced or grown beyond networklimits::kMaxReplyBytes is abandoned and fails with kTooLargeError.
    void execute(HttpRequestParams& params);

    // One attribute of a multipart Content-Disposition line: name="plain" or, when the value needs it,
    // name="plain"; name*=utf-8''extended.
    static QString encodeFormAttribute(const QString& name, const QString& value);

    // Percent-encodes a text as UTF-8, keeping only the unreserved letters, digits, "-", ".", "_" and "~".
    static QByteArray percentEncode(const QString& text);

    // The body of the last reply that ended without error.
    const QByteArray& response() const { return m_response; }
    // The network layer's error code of the last reply (QNetworkReply::NetworkError); 0 is no error.
    int errorType() const { return m_errorType; }
    const QString& errorText() const { return m_errorText; }

    // Replaces the multipart boundary source (tests); the standard one gives "__-----------------------",
    // the time in seconds and a pseudo-random number.
    void setBoundarySource(std::function<QString()> source) { m_boundarySource = std::move(source); }

signals:
    void on_execution_finished(HttpRequestWorker* worker);

private slots:
    void on_manager_finished(QNetworkReply* reply);

private:
    QString standardBoundary();
    void refuse(int errorType, const QString& errorText);
    // Takes the reply's body as it arrives, and abandons the reply as soon as its body is announced or found
    // to be larger than the bound.
    void boundBody(QNetworkReply* reply, bool lengthIsBody);
    void abandon(QNetworkReply* reply);

    // The body read so far of a reply under way.
    struct Body {
        QByteArray bytes;
        bool tooLarge = false;
    };

    QByteArray m_response;
    int m_errorType = 0;
    QString m_errorText;
    QNetworkAccessManager* m_manager = nullptr;
    QHash<QNetworkReply*, Body> m_bodies;
    QRandomGenerator m_random;
    std::function<QString()> m_boundarySource;
};
