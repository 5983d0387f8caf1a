#pragma once
// How the wizard's sheet fits itself around a page: the page keeps its full size unless its
// content leaves more than 8 pixels free on the right or below, and is then narrowed or
// shortened so that 4 pixels remain beyond the rightmost and lowest of the controls that bound
// it.

#include <QRect>
#include <QSize>

inline constexpr int kFitThreshold = 8;
inline constexpr int kFitMargin = 4;

// The page size for a page of `full` size whose bounding controls cover `content` (page
// coordinates). `full` for an empty content.
QSize FitPageSize(const QSize& full, const QRect& content);
