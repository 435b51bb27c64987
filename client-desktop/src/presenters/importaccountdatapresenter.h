#pragma once

#include <QObject>

#include "core/controllers/importaccountdatamanagergeneratedinterface.h"
#include "int64.h"

class ImportAccountDataService;

// The import screen's view of bringing account data to a new device: starts the core's import,
// turns its states and counters into the screen's state and progress. The import service lives
// as long as this presenter: destroying it unregisters the service. GUI thread only.
class ImportAccountDataPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentProgress READ currentProgress WRITE setCurrentProgress NOTIFY
                   currentProgressChanged)
    Q_PROPERTY(Int64 totalContactsCount READ totalContactsCount CONSTANT)
    Q_PROPERTY(Int64 totalMessagesCount READ totalMessagesCount CONSTANT)
    Q_PROPERTY(Int64 currentContactsCount READ currentContactsCount NOTIFY
                   currentContactsCountChanged)
    Q_PROPERTY(Int64 currentMessagesCount READ currentMessagesCount NOTIFY
                   currentMessagesCountChanged)
    Q_PROPERTY(ImportAccountDataPresenterState state READ state WRITE setState NOTIFY stateChanged)
public:
    enum ImportAccountDataPresenterState {
        Unknown = 0,
        ConnectingToServer = 1,
        ImportingContacts = 2,
        ImportingMessages = 3,
        ImportFinished = 4,
        ErrorState = 5,
    };
    Q_ENUM(ImportAccountDataPresenterState)

    explicit ImportAccountDataPresenter(QObject* parent = nullptr);
    ~ImportAccountDataPresenter() override;

    int currentProgress() const { return currentProgress_; }
    Int64 totalContactsCount() const;
    Int64 totalMessagesCount() const;
    // Also asks the service for a fresh value, which arrives as a counter change.
    Int64 currentContactsCount();
    Int64 currentMessagesCount();
    ImportAccountDataPresenterState state() const { return state_; }

    Q_INVOKABLE bool canImport() const;

signals:
    void currentProgressChanged(int p);
    void currentContactsCountChanged(qlonglong count);
    void currentMessagesCountChanged(qlonglong count);
    void stateChanged();

public slots:
    void start();
    void abort();
    void retry();
    void setCurrentProgress(int p);
    void setState(ImportAccountDataPresenterState st);

private slots:
    void onImportDataStateChanged(CoreApi::ImportAccountDataState state);
    void onCurrentContactsCountChanged(qlonglong count);
    void onCurrentMessagesCountChanged(qlonglong count);

private:
    // A counter moves the screen to its step unless the import already ended.
    void setStateFromCounter(ImportAccountDataPresenterState st);

    ImportAccountDataService* service_;
    qint64 currentContactsCount_ = 0;
    qint64 currentMessagesCount_ = 0;
    int currentProgress_ = 0;
    ImportAccountDataPresenterState state_ = Unknown;
};
