#pragma once

#include <QObject>
#include <QString>

#include "core/cryptocontainer/cryptocontainerinterface.h"

// Behind the screen that asks for the container's password: hands the password to the container
// service and turns its answer into the screen's error text. Lives on the GUI thread.
class OpenContainerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
public:
    explicit OpenContainerModel(QObject* parent = nullptr);
    ~OpenContainerModel() override;

    QString errorMessage() const { return errorMessage_; }

    void handleOpenContainerResult(const CoreApi::OpenContainerResult& result);

signals:
    void errorMessageChanged(QString errorMessage);

public slots:
    void openContainer(QString password);
    void setErrorMessage(QString errorMessage);
    void clearErrorMessage();

private:
    QString errorMessage_;
};
