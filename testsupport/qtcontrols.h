// What the windows' Qt tests share.
#pragma once

#include <QLatin1String>
#include <QObject>

namespace pipirun::testsupport {

// The child of `window` named `name`, as the test knows it from the form; a missing one is a
// fault of the test's, so it stops there.
template<typename T> T *control(const QObject &window, const char *name)
{
    auto *child = window.findChild<T *>(QLatin1String(name));
    Q_ASSERT_X(child, "control", name);
    return child;
}

} // namespace pipirun::testsupport
