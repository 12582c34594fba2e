/*
 * Copies every attribute of an Item once, as UTF-8 texts or a double, into a fixed table indexed
 * by Attr. The query-facing reads afterwards only index that table and never touch the Item again.
 */
#include "ItemView.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace ovra::md {

ItemView::ItemView(const Item& item)
{
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        const QVariant v = item.value(static_cast<Attr>(i));
        Value& out = m_values[i];
        if (!v.isValid()) continue;
        out.isPresent = true;
        // A list keeps each element in order, and a single string becomes one text. Anything else
        // that is valid, a qint64 or a double, becomes a number.
        switch (v.typeId()) {
        case QMetaType::QStringList:
            for (const QString& s : v.toStringList())
                out.texts.push_back(s.toUtf8());
            break;
        case QMetaType::QString: out.texts.push_back(v.toString().toUtf8()); break;
        default:
            out.isNumber = true;
            out.number = v.toDouble();
            break;
        }
    }
    if (item.contentType)
        m_contentType = UniformType::withIdentifier(*item.contentType).value_or(UniformType());
}

bool ItemView::number(Attr attr, double& out) const
{
    const Value& v = value(attr);
    if (!v.isPresent || !v.isNumber) return false;
    out = v.number;
    return true;
}

bool ItemView::text(Attr attr, std::string_view& out) const
{
    const Value& v = value(attr);
    if (!v.isPresent || v.texts.empty()) return false;
    // The view points into this object's own bytes, so it is valid only while the ItemView lives.
    out = std::string_view(v.texts.front().constData(), std::size_t(v.texts.front().size()));
    return true;
}

bool ItemView::anyText(Attr attr, const std::function<bool(std::string_view)>& visit,
                       bool& present) const
{
    const Value& v = value(attr);
    // A number counts as absent text and has no texts, so the visitor never runs for it. Visiting
    // stops at the first true.
    present = v.isPresent && !v.isNumber;
    for (const QByteArray& text : v.texts)
        if (visit(std::string_view(text.constData(), std::size_t(text.size())))) return true;
    return false;
}

} // namespace ovra::md
