#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Turns URL-scheme requests into "ViewController.ChangeNotification" posts. GUI thread only.
//
// openUrls() takes the first URL of a delivery, percent-decodes it (an invalid escape or bytes
// that are not UTF-8 drop it without a word), prints the decoded text as one line, checks the
// "torvanedwformac://data" prefix (case-sensitive), parses the part after the last "?" and
// schedules the post on the main queue.
//
// Launch order: a request that arrives while nobody observes the change notification is held,
// not lost. Held requests go out, in order, as soon as a later delivery or windowReady() finds
// an observer. The window calls windowReady() right after it has subscribed:
//
//     NotificationCenter::defaultCenter().addObserver(AppShell::changeNotification(), this, ...);
//     UrlIntake::shared().windowReady();
class UrlIntake
{
public:
    using LineSink = std::function<void(const QString &)>;
    using Parameters = QMap<QString, QString>;

    // The process's intake, printing through LineOutput.
    static UrlIntake &shared();
    // `sink` receives the printed lines instead of standard output (tests).
    explicit UrlIntake(LineSink sink = {});
    ~UrlIntake();
    UrlIntake(const UrlIntake &) = delete;
    UrlIntake &operator=(const UrlIntake &) = delete;

    // One delivery of URLs, as raw bytes (command line or second instance).
    void openUrls(const QList<QByteArray> &urls);
    // The window has subscribed: deliver what is held (later, on the main queue).
    void windowReady();
    // Requests waiting for an observer.
    qsizetype heldCount() const;
    // Held requests beyond this are dropped.
    static constexpr qsizetype maxHeld = 32;

    static QString schemePrefix(); // "torvanedwformac://data"
    // Percent-decoding: each escape is a byte, the bytes must be UTF-8, "+" stays "+".
    static std::optional<QString> percentDecode(const QByteArray &text);
    // The parameters of a decoded URL, or nothing when the prefix does not match.
    static std::optional<Parameters> launchParameters(const QString &decoded);
    // The decoded text as printed: control characters written as %XX so it stays one line.
    static QString printableLine(const QString &decoded);

private:
    struct State;
    static void deliver(const std::shared_ptr<State> &state);

    LineSink m_sink;
    std::shared_ptr<State> m_state;
};
