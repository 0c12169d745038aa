// Everything a program needs to build a layout tree.
#pragma once

#include "MBorder.h"
#include "MButton.h"
#include "MGroup.h"
#include "MStringView.h"
#include "MTextControl.h"
#include "MWindow.h"
#include "Space.h"
#include "TabGroup.h"
#include "minimax.h"
