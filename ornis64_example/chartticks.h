// Tick spacing of the chart's axes.
#pragma once

// The widest "nice" interval (1, 2 or 5 times a power of ten, in axis units)
// whose ticks lie at most maxPixels apart on screen, for an axis that shows
// `span` units over `pixels` screen pixels. 1 when the axis has no extent.
double NiceTickInterval(double span, double pixels, double maxPixels);
