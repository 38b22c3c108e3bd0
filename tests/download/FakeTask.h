/*
 * Provides a DownloadTask with no transfer behind it: state and byte counts are constants,
 * resume() and cancel() do nothing, and only the description can change after construction.
 */
#pragma once
#include "net/DownloadSession.h"

// A task that only carries a description and an address, for driving the manager's session
// callbacks directly.
class FakeTask final : public DownloadTask
{
public:
    explicit FakeTask(QString description, QUrl url = {})
        : m_description(std::move(description))
        , m_url(std::move(url))
    {
    }

    QString taskDescription() const override { return m_description; }
    void setTaskDescription(const QString &description) override { m_description = description; }
    QUrl originalUrl() const override { return m_url; }
    State state() const override { return State::Running; }
    qint64 countOfBytesReceived() const override { return 0; }
    qint64 countOfBytesExpectedToReceive() const override { return -1; }
    void resume() override {}
    void cancel() override {}
    void cancelByProducingResumeData(std::function<void(std::optional<QByteArray>)> completion) override
    {
        // Completes before the call returns and with no value, so the caller sees a cancel that
        // yielded no resume data.
        completion(std::nullopt);
    }

private:
    QString m_description;
    QUrl m_url;
};
