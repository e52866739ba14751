// IqxFFvovaDir: the DTM's own dual interface. The channel calls it to tell
// the DTM that a device DTM was added below it, without knowing the DTM
// class.
#pragma once

#include "com/objidl.h"
#include "com/typeinfo.h"
#include "oleaut/oaidl.h"

struct IqxFFvovaDir : public IDispatch {
  STDMETHOD(DeviceDtmAdded)(BSTR bsChildSystemTag) = 0;
};
QX_DECLARE_UUID(IqxFFvovaDir, "DEBD7F6C-5A07-4442-BCA7-49DD030CFA1C");
QX_BEGIN_DISPATCH_TABLE(IqxFFvovaDir)
QX_DISPATCH_METHOD(DeviceDtmAdded, 1, VT_EMPTY, VT_BSTR)
QX_END_DISPATCH_TABLE()
