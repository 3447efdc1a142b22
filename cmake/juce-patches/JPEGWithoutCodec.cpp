/*
  Replaces juce_graphics/image_formats/juce_JPEGLoader.cpp in builds that have
  no libjpeg (see cmake/VendrelJucePatches.cmake): the JPEG format exists, but
  recognises no data, decodes nothing and writes nothing.
*/

namespace juce
{

JPEGImageFormat::JPEGImageFormat()  : quality (-1.0f) {}
JPEGImageFormat::~JPEGImageFormat() {}

void JPEGImageFormat::setQuality (const float newQuality)               { quality = newQuality; }

String JPEGImageFormat::getFormatName()                                 { return "JPEG"; }
bool JPEGImageFormat::usesFileExtension (const File& f)                 { return f.hasFileExtension ("jpeg;jpg"); }
bool JPEGImageFormat::canUnderstand (InputStream&)                      { return false; }
Image JPEGImageFormat::decodeImage (InputStream&)                       { return {}; }
bool JPEGImageFormat::writeImageToStream (const Image&, OutputStream&)  { return false; }

} // namespace juce
