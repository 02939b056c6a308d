/*
 * Declares the 16-byte identifiers used to reach host components and interfaces, each built at
 * compile time by uidFromText from its braced text form. Component identifiers (AAXCompID_) tell a
 * component factory what to build in createHostObject. Interface identifiers (IID_) are what an
 * existing object is asked for, one per version. A malformed text or a non-hexadecimal digit stops
 * compilation, because uidFromText is consteval and throws.
 */
#pragma once
// Identifiers of the AAX host interfaces and components, from their published text forms.

#include "nemra/aax/acf/acfbaseapi.h"

namespace nemra::aax {

// The plug-in's own: the effect-parameters interface extended by getClient.
inline constexpr acfIID myIID_IAAXClient = uidFromText("{479AC1D5-6B95-4365-B2AD-0FC8059C177E}");

// Host services are created twice with this component identifier, once for the V1 interface and
// once for V2.
inline constexpr acfUID AAXCompID_AAXHostServices = uidFromText("{88882C2D-EBBC-42EF-C0AB-8981B0BD0CCA}");
// The first three groups are stored byte-reversed. For a text starting {01234567-89AB-CDEF-, bytes
// 0 to 7 are 67 45 23 01 AB 89 EF CD, so compare acfUID values, never text.
inline constexpr acfIID IID_IAAXHostServicesV1 = uidFromText("{96D42C2D-EBBC-41EF-B0AB-9991A0ED0CCA}");
inline constexpr acfIID IID_IAAXHostServicesV2 = uidFromText("{A207EE9E-B442-11E4-A71E-12E3F512A338}");
// A component identifier picks what to build; the interface identifier picks which table comes
// back.
inline constexpr acfUID AAXCompID_AAXCollection = uidFromText("{89882C2D-77BC-42EF-707B-7981B7BD0CCA}");
inline constexpr acfIID IID_IAAXCollectionV1 = uidFromText("{96D42C2D-EBBC-41DF-B1AB-9991A2EE0CCA}");
inline constexpr acfUID AAXCompID_AAXEffectDescriptor = uidFromText("{89872C2D-75BC-423F-401B-F9A1BAAD0CCA}");
inline constexpr acfIID IID_IAAXEffectDescriptorV1 = uidFromText("{96D42C2D-EBBC-41EF-D1CB-499442E40FDA}");
inline constexpr acfIID IID_IAAXEffectDescriptorV2 = uidFromText("{41ECCC52-416B-4072-84BD-40B05210A74C}");
inline constexpr acfUID AAXCompID_AAXComponentDescriptor = uidFromText("{94872C3D-95BC-413D-D0DB-D9B12AAD0CCA}");
inline constexpr acfIID IID_IAAXComponentDescriptorV1 = uidFromText("{96E42C2D-E2BC-51EF-61C7-48994AEB0CDA}");
inline constexpr acfIID IID_IAAXComponentDescriptorV2 = uidFromText("{1895259E-AAA9-4F0F-A985-149837B76F89}");
inline constexpr acfIID IID_IAAXComponentDescriptorV3 = uidFromText("{979CFCD4-2BCB-43AE-9CD0-2D0ECD2ADCD5}");
// Only V1 of the property map is created through the factory, and V2 and V3 are asked of that V1
// object.
inline constexpr acfUID AAXCompID_AAXPropertyMap = uidFromText("{A587AD3D-D53C-4ADC-D0DD-D9D12DDDDCDA}");
inline constexpr acfIID IID_IAAXPropertyMapV1 = uidFromText("{96EE2C2D-EECC-5EFF-E2D7-E849E3E2EEEE}");
inline constexpr acfIID IID_IAAXPropertyMapV2 = uidFromText("{7177DF80-7C9C-11E2-B92A-0800200C9A66}");
inline constexpr acfIID IID_IAAXPropertyMapV3 = uidFromText("{6D4AB208-D34B-4368-B4F1-58BC243F45C9}");
inline constexpr acfIID IID_IAAXAutomationDelegateV1 = uidFromText("{9D5E3D3D-42DC-5EFA-2217-EEE2E8E53E2E}");
// Controller versions are asked directly of the host unknown, with no factory involved.
inline constexpr acfIID IID_IAAXControllerV1 = uidFromText("{9D5E3E3D-52DC-5EFB-2018-DE1DE2E63F4E}");
inline constexpr acfIID IID_IAAXControllerV2 = uidFromText("{4C59AA0E-D7C0-4205-8B6C-32468D42D202}");
inline constexpr acfIID IID_IAAXControllerV3 = uidFromText("{DD6F168C-DA86-44F8-B864-D6CD221926E7}");
// Transport and view container interfaces are likewise asked of the host unknown, one query per
// version.
inline constexpr acfIID IID_IAAXTransportV1 = uidFromText("{5CEE4EF4-6337-4359-B63B-FE58DC36543A}");
inline constexpr acfIID IID_IAAXTransportV2 = uidFromText("{203CBD9F-982C-4FE6-A827-07480257AEC3}");
inline constexpr acfIID IID_IAAXEffectParametersV1 = uidFromText("{964E333D-334C-533F-C2C7-3834C3C23E3E}");
inline constexpr acfIID IID_IAAXEffectParametersV2 = uidFromText("{F1F47D06-308F-4CC5-9C7C-50A83F8AB813}");
inline constexpr acfIID IID_IAAXEffectParametersV3 = uidFromText("{D2540E9D-9163-42BB-A6FD-81E10EA32498}");
inline constexpr acfIID IID_IAAXEffectGUIV1 = uidFromText("{964E323D-424C-5E1A-2227-282423222E1E}");
inline constexpr acfIID IID_IAAXViewContainerV1 = uidFromText("{22DA0BBC-D550-4D5E-8CC6-734483B8837F}");
inline constexpr acfIID IID_IAAXViewContainerV2 = uidFromText("{9143A0BE-7A79-4D02-AE25-AADBA76A50B2}");

} // namespace nemra::aax
