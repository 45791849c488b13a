// The tree image list: the icons of the database tree's nodes, which the
// picture import shows beside the files it lists.
#pragma once

#include <QIcon>

// An icon of the tree image list (42 images, index from 0).
QIcon kelTreeImage(int index);
