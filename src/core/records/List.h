#pragma once
// The catalogue records and their value transforms, in one include.
#include "BaseTransform.h"
#include "BoolTransform.h"
#include "ListCate.h"
#include "ListDetail.h"
#include "ListFile.h"
#include "NumericConvertible.h"
#include "StringEnumTransform.h"
#include "StringTransform.h"
