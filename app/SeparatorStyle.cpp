/*
 * Hands the base style a copy of a separator's menu item without its text, for measuring as well
 * as for drawing, so that the space reserved fits what is painted. Other elements pass through
 * unchanged.
 */
#include "SeparatorStyle.h"

#include <QStyleOptionMenuItem>

namespace {

const QStyleOptionMenuItem *separatorWithText(const QStyleOption *option)
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (item == nullptr || item->menuItemType != QStyleOptionMenuItem::Separator || item->text.isEmpty())
        return nullptr;
    return item;
}

}

void SeparatorStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (const QStyleOptionMenuItem *item = element == CE_MenuItem ? separatorWithText(option) : nullptr) {
        // The option is const and belongs to the caller, so the text is cleared in a copy.
        QStyleOptionMenuItem bare(*item);
        bare.text.clear();
        QProxyStyle::drawControl(element, &bare, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize SeparatorStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    if (const QStyleOptionMenuItem *item = type == CT_MenuItem ? separatorWithText(option) : nullptr) {
        QStyleOptionMenuItem bare(*item);
        bare.text.clear();
        // The incoming height is dropped along with the text, leaving the base style to set it;
        // the width is kept.
        return QProxyStyle::sizeFromContents(type, &bare, QSize(size.width(), 0), widget);
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}
