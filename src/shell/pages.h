#pragma once
// Indices of the pages of the main form's tabWidget.

namespace tavlin {

enum Page : int {
    PageNew = 0,
    PageEdit = 1,
    PageDelete = 2,
    PageFind = 3,
    PageReport = 4,
    PagePreview = 5,
    PageDescription = 6,
    PageAbout = 7,
    PageAccountName = 8,
    PagePassword = 9,
};

} // namespace tavlin
