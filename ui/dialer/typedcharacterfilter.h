// Refuses typed characters outside a fixed set. Shortcuts, cursor keys and
// pasted text pass untouched: only what a key press would insert is checked.
#pragma once

#include <QObject>
#include <QString>

class QKeyEvent;

namespace pipirun {

class TypedCharacterFilter : public QObject
{
    Q_OBJECT

public:
    TypedCharacterFilter(QString acceptedCharacters, QObject *parent);

signals:
    void refused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool accepts(const QKeyEvent &event) const;

    QString acceptedCharacters_;
};

} // namespace pipirun
