// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SkinFramework.h"

#include "core/Failure.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>
#include <QWidget>

// An unreadable file throws before sheet_ changes, so an earlier sheet stays; nothing shows until
// ApplyWindow.
void SkinFramework::LoadSkin(const QString &path, const QString &)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure(ErrorNumber::PathFileAccess, QStringLiteral("The skin %1 could not be read").arg(path));
    sheet_ = QString::fromUtf8(file.readAll());
}

void SkinFramework::ApplyWindow(QWidget *window)
{
    if (!active_)
        return;
    if (uniformStyle_) {
        // When Qt has no Fusion style, create returns null and the current style stays.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    // ApplyToDialogs puts the sheet on the whole application, reaching every window; otherwise
    // only the given one.
    if (options_ & ApplyToDialogs)
        qApp->setStyleSheet(sheet_);
    else
        window->setStyleSheet(sheet_);
}
