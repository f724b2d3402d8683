#pragma once

#include "reports/patternformat.h"

#include <QList>
#include <QPair>
#include <QString>

struct GridSectionSet;
struct RowSectionSet;

// The six report templates: which sections each one has, and which of them
// are formatted with which arguments. Sections not listed as formatted are
// copied unchanged.
enum class TemplateKind { Grid, Detail, Trafic };

struct FormattedSection
{
    QString section;                     // "Table header", "ID cell", ...
    QList<PatternArg::Kind> arguments;   // in order
    PatternArgs sample;                  // typical values of those kinds
};

struct TemplateContract
{
    QString fileName;
    TemplateKind kind;
    QList<FormattedSection> formatted;

    const FormattedSection* formattedSection(const QString& section) const;
};

const QList<TemplateContract>& templateContracts();
// The contract of a template file name; nullptr for another name.
const TemplateContract* templateContract(const QString& fileName);

// The sections of a set as (name, text) pairs in cutting order.
QList<QPair<QString, QString>> sectionList(const GridSectionSet& sections);
QList<QPair<QString, QString>> sectionList(const RowSectionSet& sections);
