/*
 * Builds the WSDL text of the registration service from one fixed template. The namespace and the
 * service address are XML-escaped; a value that escapeXmlText cannot escape is used as an empty
 * string. The address also has its double quotes turned into &quot;. Each @NS@ and @LOCATION@
 * placeholder is then replaced in place.
 */
#include "Wsdl.h"

#include "SoapText.h"

namespace nx::configsvc {

std::string registrationWsdl(std::string_view namespaceUri, std::string_view location) {
  const std::string ns = escapeXmlText(namespaceUri).value_or("");
  std::string address = escapeXmlText(location).value_or("");
  std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:s="http://www.w3.org/2001/XMLSchema" xmlns:tns="@NS@" targetNamespace="@NS@">
  <wsdl:types>
    <s:schema elementFormDefault="qualified" targetNamespace="@NS@">
      <s:element name="ConfigCheckEx">
        <s:complexType>
          <s:sequence>
            <s:element minOccurs="1" maxOccurs="1" name="iAffID" type="s:int" />
            <s:element minOccurs="0" maxOccurs="1" name="strZHQVersion" type="s:string" />
          </s:sequence>
        </s:complexType>
      </s:element>
      <s:element name="ConfigCheckExResponse">
        <s:complexType>
          <s:sequence>
            <s:element minOccurs="0" maxOccurs="1" name="ConfigCheckExResult" type="s:string" />
          </s:sequence>
        </s:complexType>
      </s:element>
    </s:schema>
  </wsdl:types>
  <wsdl:message name="ConfigCheckExSoapIn">
    <wsdl:part name="parameters" element="tns:ConfigCheckEx" />
  </wsdl:message>
  <wsdl:message name="ConfigCheckExSoapOut">
    <wsdl:part name="parameters" element="tns:ConfigCheckExResponse" />
  </wsdl:message>
  <wsdl:portType name="registrationSoap">
    <wsdl:operation name="ConfigCheckEx">
      <wsdl:input message="tns:ConfigCheckExSoapIn" />
      <wsdl:output message="tns:ConfigCheckExSoapOut" />
    </wsdl:operation>
  </wsdl:portType>
  <wsdl:binding name="registrationSoap" type="tns:registrationSoap">
    <soap:binding transport="http://schemas.xmlsoap.org/soap/http" />
    <wsdl:operation name="ConfigCheckEx">
      <soap:operation soapAction="@NS@ConfigCheckEx" style="document" />
      <wsdl:input>
        <soap:body use="literal" />
      </wsdl:input>
      <wsdl:output>
        <soap:body use="literal" />
      </wsdl:output>
    </wsdl:operation>
  </wsdl:binding>
  <wsdl:service name="registration">
    <wsdl:port name="registrationSoap" binding="tns:registrationSoap">
      <soap:address location="@LOCATION@" />
    </wsdl:port>
  </wsdl:service>
</wsdl:definitions>
)";
  // Each search resumes just past the inserted value, so a value that itself contains the
  // placeholder is not expanded again and the loop ends; e.g. replacing @NS@ with "urn:a@NS@"
  // leaves that text as inserted.
  auto replaceAll = [&text](std::string_view placeholder, const std::string& value) {
    for (auto pos = text.find(placeholder); pos != std::string::npos;
         pos = text.find(placeholder, pos + value.size()))
      text.replace(pos, placeholder.size(), value);
  };
  // The address lands inside a double-quoted attribute, so any '"' left after escaping becomes
  // &quot;. Resuming the search at pos is enough because the replacement holds no quote.
  for (auto pos = address.find('"'); pos != std::string::npos; pos = address.find('"', pos))
    address.replace(pos, 1, "&quot;");
  replaceAll("@NS@", ns);
  replaceAll("@LOCATION@", address);
  return text;
}

}  // namespace nx::configsvc
