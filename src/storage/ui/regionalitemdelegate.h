#pragma once

#include "base/regionalsettings.h"

#include <QStyledItemDelegate>

// Shows the date-times of a data grid as every other date of the program: the
// regional short date and long time (the date alone at midnight), not the
// toolkit's own locale form.
class RegionalItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegionalItemDelegate)

public:
    RegionalItemDelegate(const RegionalSettings& regional, QObject* parent);

    QString displayText(const QVariant& value, const QLocale& locale) const override;

private:
    RegionalSettings m_regional;
};
