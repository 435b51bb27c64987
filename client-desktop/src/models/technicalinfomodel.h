#pragma once

#include <QAbstractListModel>
#include <QPair>
#include <QString>
#include <QVector>

// The key and value rows of the technical information: the application, core and Qt versions,
// and the server's text about itself once the core service has answered it. Lives on the GUI
// thread.
class TechnicalInfoModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Role : int {
        Key = 276,
        Value = 277,
    };
    Q_ENUM(Role)

    explicit TechnicalInfoModel(QObject* parent = nullptr);
    ~TechnicalInfoModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends a row unless either text is empty.
    bool appendValue(const QString& key, const QString& value);

    // The run-time Qt version, and the build's when they differ.
    static QString qtVersionText(const QString& runtime, const QString& built);

private:
    void init();
    void onServerTextMark(const QString& mark);

    QVector<QPair<QString, QString>> rows_;
};
