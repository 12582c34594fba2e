/*
 * Recursive-descent parser that compiles query text into a QueryNode tree: parseOr calls parseAnd,
 * which calls parseUnary, so && binds tighter than || and parentheses and "!" bind tighter still.
 * The parser holds one current token, which advance pulls from the lexer. Each step starts with
 * the token it needs already current and leaves the following token current. Only the first fault
 * is kept, and a step that sees a recorded fault gives up, so a failed parse yields nullopt with
 * m_error set. On the way it sets a bit in m_attributes for each known attribute named and
 * resolves $time values against the given current time.
 */
#include "QueryParser.h"

#include "QueryTime.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace ovra::md {
namespace {

using Type = QueryToken::Type;

// A fault message quotes at most this much of the offending token.
constexpr qsizetype kQuotedTokenLength = 24;

// Any token that is not an operator yields nullopt, which parseComparison reports as a missing
// operator.
std::optional<CompareOp> compareOp(Type type)
{
    switch (type) {
    case Type::Equal: return CompareOp::Equal;
    case Type::NotEqual: return CompareOp::NotEqual;
    case Type::Less: return CompareOp::Less;
    case Type::Greater: return CompareOp::Greater;
    case Type::LessEqual: return CompareOp::LessEqual;
    case Type::GreaterEqual: return CompareOp::GreaterEqual;
    default: return std::nullopt;
    }
}

// Date attributes count as numeric because they are compared as seconds, the form resolveTime
// produces.
bool isNumeric(Attr attr)
{
    const AttrKind kind = attrKind(attr);
    return kind == AttrKind::Number || kind == AttrKind::Date;
}

// Raises the nesting depth for the life of one "(" or "!".
class DepthGuard {
public:
    // The depth rises on entry and falls in the destructor, so every early return in parseUnary
    // still restores it.
    explicit DepthGuard(int& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

} // namespace

// The current time is stored once, so every $time value in one query is resolved against the same
// moment.
QueryParser::QueryParser(QStringView text, const QDateTime& now)
    : m_text(text)
    , m_now(now)
    , m_lexer(text)
{
}

std::optional<QueryNode> QueryParser::parse()
{
    // Loads the first token; a text that yields no token at all is reported as an empty query at
    // offset 0.
    advance();
    if (m_token.type == Type::End) {
        fail(0, QStringLiteral("empty query"));
        return std::nullopt;
    }
    auto root = parseOr();
    if (!root) return std::nullopt;
    // parseOr stops at the first token that is neither part of a clause nor "||"; anything there
    // but End, such as a stray ")", is an error.
    if (m_token.type != Type::End) {
        fail(m_token.offset,
             QStringLiteral("expected \"&&\", \"||\" or the end, found %1").arg(describeCurrent()));
        return std::nullopt;
    }
    return root;
}

void QueryParser::advance()
{
    m_token = m_lexer.next();
    // A lexer error is recorded at its token's offset. The Error token stays current, so the next
    // step fails on it, and fail keeps the lexer's message over the later one.
    if (m_token.type == Type::Error) fail(m_token.offset, m_token.error);
}

// Always returns false, so a caller can fail and return in one expression. The offset is appended,
// e.g. "empty query (at offset 0)".
bool QueryParser::fail(qsizetype offset, const QString& message)
{
    // The first fault is the one worth reporting; what follows is its echo.
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1 (at offset %2)").arg(message, QString::number(offset));
    return false;
}

QString QueryParser::describeCurrent() const
{
    if (m_token.type == Type::End) return QStringLiteral("the end of the query");
    QString text = m_token.text.left(kQuotedTokenLength).toString();
    // At most 24 characters are quoted: a 30-character token shows its first 24 followed by an
    // ellipsis.
    if (m_token.text.size() > kQuotedTokenLength) text += QChar(0x2026);
    return QStringLiteral("\"%1\"").arg(text);
}

std::optional<QueryNode> QueryParser::parseOr()
{
    auto first = parseAnd();
    // A single clause is returned as it is, not wrapped in a one-child Any node.
    if (!first || m_token.type != Type::Or) return first;
    QueryNode node;
    node.kind = QueryNode::Kind::Any;
    node.children.push_back(std::move(*first));
    // Each "||" adds a child to the same Any node, so "a || b || c" is one node with three
    // children rather than a nested chain.
    while (m_token.type == Type::Or) {
        advance();
        auto next = parseAnd();
        // A missing clause after "||" drops the partial node; the failing step has already
        // recorded the fault.
        if (!next) return std::nullopt;
        node.children.push_back(std::move(*next));
    }
    return node;
}

std::optional<QueryNode> QueryParser::parseAnd()
{
    auto first = parseUnary();
    // As in parseOr, a lone clause stays unwrapped. Because parseUnary sits below this, "a || b &&
    // c" makes "b && c" a single All child of the Any node.
    if (!first || m_token.type != Type::And) return first;
    QueryNode node;
    node.kind = QueryNode::Kind::All;
    node.children.push_back(std::move(*first));
    while (m_token.type == Type::And) {
        advance();
        auto next = parseUnary();
        if (!next) return std::nullopt;
        node.children.push_back(std::move(*next));
    }
    return node;
}

std::optional<QueryNode> QueryParser::parseUnary()
{
    // Stops at once when a fault is known, including a lexer error raised by the last advance.
    if (!m_error.isEmpty()) return std::nullopt;
    const qsizetype offset = m_token.offset;
    switch (m_token.type) {
    case Type::Not: {
        // The guard lives until this case returns and so covers the whole operand: "!!!x" reaches
        // depth 3. Past kMaxDepth the query is refused before any further recursion.
        DepthGuard guard(m_depth);
        if (m_depth > kMaxDepth) {
            fail(offset, QStringLiteral("nested too deeply"));
            return std::nullopt;
        }
        advance();
        auto operand = parseUnary();
        if (!operand) return std::nullopt;
        QueryNode node;
        node.kind = QueryNode::Kind::Not;
        node.children.push_back(std::move(*operand));
        return node;
    }
    case Type::LeftParen: {
        DepthGuard guard(m_depth);
        if (m_depth > kMaxDepth) {
            fail(offset, QStringLiteral("nested too deeply"));
            return std::nullopt;
        }
        advance();
        // Parentheses make no node of their own; the inner expression is returned directly.
        auto inner = parseOr();
        if (!inner) return std::nullopt;
        // The message names both where ")" was expected and the offset of the "(" it should close.
        if (m_token.type != Type::RightParen) {
            fail(m_token.offset, QStringLiteral("expected \")\" to close the \"(\" at offset %1, "
                                                "found %2")
                                     .arg(QString::number(offset), describeCurrent()));
            return std::nullopt;
        }
        advance();
        return inner;
    }
    case Type::Identifier: return parseComparison();
    default:
        fail(offset, QStringLiteral("expected a comparison, found %1").arg(describeCurrent()));
        return std::nullopt;
    }
}

std::optional<QueryNode> QueryParser::parseComparison()
{
    QueryNode node;
    Comparison& comparison = node.comparison;
    // The name is kept as a view before advance replaces m_token, because the operator error below
    // still quotes it.
    const QStringView name = m_token.text;
    // An unknown name leaves attr empty and kind as Text, and such a comparison is absent on every
    // item. Each known name sets the bit indexed by its Attr value, so those values must stay
    // below 64 for the shift.
    comparison.attr = attrNamed(name);
    if (comparison.attr) comparison.kind = attrKind(*comparison.attr);
    if (comparison.attr) m_attributes |= std::uint64_t(1) << static_cast<int>(*comparison.attr);
    advance();

    const auto op = compareOp(m_token.type);
    if (!op) {
        fail(m_token.offset, QStringLiteral("expected a comparison operator after %1, found %2")
                                 .arg(name, describeCurrent()));
        return std::nullopt;
    }
    comparison.op = *op;
    advance();

    // value refers to m_token itself, so it must not be read after the advance at the end.
    const QueryToken& value = m_token;
    switch (value.type) {
    case Type::Star:
        // A bare "*" tests only presence or absence, so ordering operators are refused with it.
        if (*op != CompareOp::Equal && *op != CompareOp::NotEqual) {
            fail(value.offset, QStringLiteral("\"*\" compares only with \"==\" or \"!=\""));
            return std::nullopt;
        }
        comparison.operand = Comparison::Operand::AnyValue;
        comparison.pattern = TextPattern::anything();
        break;
    case Type::String:
        comparison.operand = Comparison::Operand::Text;
        // The pattern is built from the lexer's pieces and options; resolveOperand may still turn
        // it into a number or a conformance test.
        comparison.pattern = TextPattern(value.pieces, value.options);
        break;
    case Type::Number:
        comparison.operand = Comparison::Operand::Number;
        comparison.number = value.number;
        break;
    // A $time value becomes seconds since the epoch and is stored like any number. A failure
    // reports resolveTime's own message at the value's offset.
    case Type::Time: {
        QString error;
        const auto t = resolveTime(value.text, value.hasArgument, value.argument, m_now, error);
        if (!t) {
            fail(value.offset, error);
            return std::nullopt;
        }
        comparison.operand = Comparison::Operand::Number;
        comparison.number = *t;
        break;
    }
    default:
        fail(
            value.offset,
            QStringLiteral("expected a value after the operator, found %1").arg(describeCurrent()));
        return std::nullopt;
    }
    // Runs for every value kind, but it changes only quoted text compared against a known
    // attribute.
    resolveOperand(comparison);
    // Moves past the value so the caller sees the following &&, ||, ) or End.
    advance();
    return node;
}

// Settles what a quoted value means for its attribute, once, so evaluation does
// not have to.
void QueryParser::resolveOperand(Comparison& comparison)
{
    // Unknown attributes and operands that are not text are left as parsed.
    if (!comparison.attr || comparison.operand != Comparison::Operand::Text) return;
    const TextPattern& pattern = comparison.pattern;
    const Attr attr = *comparison.attr;

    // A quoted value against a number or date attribute, e.g. size == "1024", becomes the number
    // 1024. With a wildcard, or with text that is not a finite number, it stays Text, and
    // holdsForNumber never matches it. In either case no conformance test is tried.
    if (isNumeric(attr) && !pattern.hasWildcard()) {
        bool ok = false;
        const double number = pattern.literal().toDouble(&ok);
        if (ok && qIsFinite(number)) {
            comparison.operand = Comparison::Operand::Number;
            comparison.number = number;
        }
        return;
    }

    // The type tree of a file is its type and every type that type conforms to,
    // so asking for one identifier is a conformance test: one bit test instead of
    // walking texts. An identifier the type table does not know stays a text match.
    const bool isEquality =
        comparison.op == CompareOp::Equal || comparison.op == CompareOp::NotEqual;
    // Only a plain == or != qualifies, with no wildcard and no pattern options set.
    if (attr == Attr::ContentTypeTree && isEquality && !pattern.hasWildcard() &&
        pattern.options() == 0) {
        if (const auto type = UniformType::withIdentifier(pattern.literal())) {
            comparison.operand = Comparison::Operand::ConformsTo;
            comparison.type = *type;
        }
    }
}

} // namespace ovra::md
