/*
 * Answers questions about command kinds and delivery styles from two constant tables. The kind
 * table is generated from ZIDI_SUITE_COMMAND_KINDS, the same list that makes the enum, so names,
 * performers and styles cannot drift from the codes. Reading a kind's properties indexes the table
 * by code, while parsing a name searches it.
 */
#include "ZidiSuiteCommandKind.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"

#include <iterator>

namespace {

struct StyleRow
{
    ZidiSuiteCommandExecutionStyle kind;
    const char *rawValue;
};

constexpr StyleRow styleTable[] = {
    {ZidiSuiteCommandExecutionStyle::headlessFeature, "headlessFeature"},
    {ZidiSuiteCommandExecutionStyle::overlayOrMiniUI, "overlayOrMiniUI"},
    {ZidiSuiteCommandExecutionStyle::openUI, "openUI"},
};

struct KindRow
{
    ZidiSuiteCommandKind::Code kind;
    const char *rawValue;
    ZidiSuiteApp::Code performer;
    ZidiSuiteCommandExecutionStyle style;
};

// X(mailOpenInbox, zidiMail, openUI) becomes the row {ZidiSuiteCommandKind::mailOpenInbox,
// "mailOpenInbox", ZidiSuiteApp::zidiMail, ZidiSuiteCommandExecutionStyle::openUI}.
constexpr KindRow kindTable[] = {
#define ZIDI_SUITE_COMMAND_KIND_ROW(name, app, style) \
    {ZidiSuiteCommandKind::name, #name, ZidiSuiteApp::app, ZidiSuiteCommandExecutionStyle::style},
    ZIDI_SUITE_COMMAND_KINDS(ZIDI_SUITE_COMMAND_KIND_ROW)
#undef ZIDI_SUITE_COMMAND_KIND_ROW
};

// Rows sit at their case's index, so a kind's row is one array access.
constexpr bool rowsInCaseOrder()
{
    for (std::size_t i = 0; i < std::size(kindTable); ++i) {
        if (std::size_t(kindTable[i].kind) != i)
            return false;
    }
    return true;
}
// A row out of place stops the build; otherwise rowOf() would quietly return another kind's name,
// app and style.
static_assert(rowsInCaseOrder());

// There is no range check, so the code must be one of the declared enumerators.
const KindRow &rowOf(ZidiSuiteCommandKind kind)
{
    return kindTable[kind.code()];
}

} // namespace

// Defined here because the table is visible only in this file; elsewhere the value is no
// compile-time constant.
const int ZidiSuiteCommandKind::count = int(std::size(kindTable));

QString zidiRawValue(ZidiSuiteCommandExecutionStyle style)
{
    return QLatin1String(ZidiEnumTable::row(styleTable, style).rawValue);
}

std::optional<ZidiSuiteCommandExecutionStyle> zidiExecutionStyleFromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue(styleTable, raw);
}

QString ZidiSuiteCommandKind::rawValue() const
{
    return QLatin1String(rowOf(*this).rawValue);
}

std::optional<ZidiSuiteCommandKind> ZidiSuiteCommandKind::fromRawValue(QStringView raw)
{
    if (const auto code = ZidiEnumTable::fromRawValue(kindTable, raw))
        return ZidiSuiteCommandKind(*code);
    return std::nullopt;
}

QList<ZidiSuiteCommandKind> ZidiSuiteCommandKind::allCases()
{
    return ZidiEnumTable::allCases<ZidiSuiteCommandKind>(kindTable);
}

ZidiSuiteCommandExecutionStyle ZidiSuiteCommandKind::executionStyle() const
{
    return rowOf(*this).style;
}

ZidiSuiteApp ZidiSuiteCommandKind::performer() const
{
    return rowOf(*this).performer;
}
