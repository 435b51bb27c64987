// Holds the precompiled header of the tests that link Qt Widgets.
