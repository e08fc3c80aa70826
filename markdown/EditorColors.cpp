#include "markdown/EditorColors.h"

#include "design/Brand.h"
#include "design/Pal.h"

#include <QColor>

namespace tollvane {

namespace MarkdownEditorStyle {

const QSet<Role>& dimmedRoles()
{
    static const QSet<Role> roles {Role::syntax, Role::listMarker, Role::quote, Role::divider, Role::tableSeparator,
        Role::wikilinkBracket, Role::wikilinkUnresolved};
    return roles;
}

const QSet<Role>& widthPreservingConcealedRoles()
{
    static const QSet<Role> roles {Role::listMarker, Role::quote, Role::tableSeparator, Role::divider,
        Role::tableMetaComment, Role::toggleConcealed, Role::toggleChevron, Role::tocMarker};
    return roles;
}

EditorColor color(Role role)
{
    using K = EditorColor::Kind;
    if (role == Role::wikilinkResolved)
        return EditorColor::named(K::controlAccent);
    if (role == Role::link)
        return EditorColor::named(K::link);
    if (role == Role::checkbox)
        return EditorColor::named(K::clear);
    if (dimmedRoles().contains(role))
        return EditorColor::named(K::secondaryLabel);
    return EditorColor::named(K::label);
}

EditorColor foregroundColor(const StyleRun& run)
{
    using K = EditorColor::Kind;
    if (run.concealed)
        return EditorColor::named(K::clear);
    if (run.toned)
        return EditorColor::named(K::secondaryLabel);
    if (run.orderedMarkerInk)
        return EditorColor::named(K::label);
    if (run.role == Role::codeBlock && run.codeTokenClass)
        return CodeSyntaxHighlight::color(*run.codeTokenClass);
    return color(run.role);
}

InlineDecoration inlineDecorationAttributes(const StyleRun& run)
{
    InlineDecoration decoration;
    if (run.role == Role::highlight)
        decoration.background = highlightPlateColor;
    else if (run.role == Role::strikethrough) {
        decoration.strikethrough = true;
        decoration.strikethroughColor = EditorColor::named(EditorColor::Kind::secondaryLabel);
    }
    return decoration;
}

bool collapsesWhenConcealed(const StyleRun& run)
{
    return run.concealed && !run.widthPreserving && !widthPreservingConcealedRoles().contains(run.role);
}

} // namespace MarkdownEditorStyle

QColor EditorColorResolver::resolve(const EditorColor& color, ColorScheme scheme)
{
    QColor resolved;
    switch (color.kind) {
    case EditorColor::Kind::clear:
        return QColor(0, 0, 0, 0);
    case EditorColor::Kind::label:
        resolved = Pal(scheme).ink;
        break;
    case EditorColor::Kind::secondaryLabel:
        resolved = Pal(scheme).soft;
        break;
    case EditorColor::Kind::tertiaryLabel:
        resolved = Pal(scheme).faint;
        break;
    case EditorColor::Kind::link:
    case EditorColor::Kind::controlAccent:
        resolved = Brand::pond();
        break;
    case EditorColor::Kind::dynamic:
        resolved = Brand::rgb(color.hex(scheme == ColorScheme::dark));
        break;
    }
    resolved.setAlphaF(float(resolved.alphaF() * color.alpha));
    return resolved;
}

} // namespace tollvane
