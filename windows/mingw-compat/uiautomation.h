// UI Automation declarations that JUCE 8's accessibility code uses and
// mingw-w64 12's headers lack, with the values of the Windows SDK's
// UIAutomationClient.h and UIAutomationCore.h. Found ahead of the system's
// uiautomation.h (windows/windows.cmake puts this folder first on the include
// path), which it includes first.
// It can go when mingw-w64 declares them (the version check stops the build
// on a newer mingw-w64, to be looked at then).
#pragma once
#include_next <uiautomation.h>

#if defined (__cplusplus) && __MINGW64_VERSION_MAJOR <= 12

constexpr TEXTATTRIBUTEID UIA_IsReadOnlyAttributeId    = 40015;
constexpr TEXTATTRIBUTEID UIA_CaretPositionAttributeId = 40038;

enum CaretPosition
{
    CaretPosition_Unknown         = 0,
    CaretPosition_EndOfLine       = 1,
    CaretPosition_BeginningOfLine = 2
};

#ifndef __ISelectionProvider2_INTERFACE_DEFINED__
#define __ISelectionProvider2_INTERFACE_DEFINED__
MIDL_INTERFACE ("14f68475-ee1c-44f6-a869-d239381f0fe7")
ISelectionProvider2 : public ISelectionProvider
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_FirstSelectedItem (IRawElementProviderSimple** retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LastSelectedItem (IRawElementProviderSimple** retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentSelectedItem (IRawElementProviderSimple** retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ItemCount (int* retVal) = 0;
};
__CRT_UUID_DECL (ISelectionProvider2, 0x14f68475, 0xee1c, 0x44f6, 0xa8, 0x69, 0xd2, 0x39, 0x38, 0x1f, 0x0f, 0xe7)
#endif

#elif defined (__cplusplus)
 #error "mingw-w64 is newer than 12: check whether windows/mingw-compat/uiautomation.h is still needed"
#endif
