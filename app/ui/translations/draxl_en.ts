<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>TFailureText</name>
    <message>
        <source>Could not open %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not paste the clipboard&apos;s image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not copy the image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not apply the threshold.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have no permission to write this file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have no permission to read this file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk can only be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be read as a PNG image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The clipboard&apos;s data could not be read as an image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Something went wrong that DRAXL did not expect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is not a PNG image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file ends too early; it may be incomplete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is damaged: a check sum does not match.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is a folder, not a PNG file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write to %1: permission denied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot replace the file: in %1 only its owner may replace it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough memory for this image.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>draxl::TAlphaHistogram</name>
    <message>
        <source>Alpha histogram</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no alpha channel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>alpha %1: %2 pixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>alpha %1: 1 pixel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alpha:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pixels per alpha value, on a log scale; the mark is the threshold</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>draxl::TCleanupControl</name>
    <message>
        <source>Blacken</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fill…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bleed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Below the threshold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Below the threshold: blacken the colour, fill it with a colour, bleed the nearest visible colours into it, or clear the pixel to transparent black</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alpha below the threshold becomes 0, every other alpha 255</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fill Colour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Below the threshold: blacken the colour, fill it with a colour (Enter on Fill… chooses it), bleed the nearest visible colours into it, or clear the pixel to transparent black</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Binary alpha</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>draxl::TForm1</name>
    <message>
        <source>Порог - %1</source>
        <translation>Threshold - %1</translation>
    </message>
    <message>
        <source>Save Optimised</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Op&amp;timised…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saves the same pixels as Save, in a file made as small as DRAXL can make it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Clear Menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Actual Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Fit to Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Window Colour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Checkerboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Black</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>W&amp;hite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Compare with Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows the image as opened; holding Space does the same</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Threshold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pasted image</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n files were dropped; DRAXL holds one image at a time and opens the first, %1.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files were given; DRAXL holds one image at a time and opens the first, %1.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optimising %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading %1: row %2 of %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optimising %1: step %2 of %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving %1: compressing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keep Alpha Channel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save writes the alpha channel, as after a mouse release on the slider; unchecked, it writes RGB, as after a change by keyboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fitted to the window; View &gt; Actual Size (%1) shows it at 1:1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image has no alpha channel: the threshold leaves it as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save writes RGB without alpha, so there is no alpha to make binary; Image &gt; Keep Alpha Channel (%1) brings the alpha back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save changes to %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>P&amp;revious Frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Next Frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Play Animation</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>draxl::TOpenPictureDialog</name>
    <message>
        <source>(None)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 × %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>draxl::TPictureDialog</name>
    <message>
        <source>Portable Network Graphics (*.png)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>draxl::TSaveOptimisedDialog</name>
    <message>
        <source>Write without &amp;interlacing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An interlaced image is saved interlaced unless this is checked; without interlacing the file is usually smaller</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keep the colour format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unless this is checked, the image is written in the smallest colour format that holds every pixel unchanged: without alpha, grey, 8 bits or a palette</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>draxl::TStatusLine</name>
    <message>
        <source>grey</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RGB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>indexed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>grey + alpha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RGBA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 pixels filled with %4 (%3 %)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 pixels bled (%3 %)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 pixels cleared (%3 %)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 pixels blackened (%3 %)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 × %2, %3, %4-bit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, alpha made binary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save keeps the alpha channel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bleed cannot apply to an indexed image, whose colours belong to its palette: the image is left as opened. Choose Blacken, Fill or Clear.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image has only a transparent colour, no alpha channel: the threshold leaves it as it is.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image has no alpha channel: the threshold leaves it as it is.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom %1 %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This image is too large to bleed in the memory available: the image is left as opened. Choose Blacken, Fill or Clear.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save: with alpha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save: RGB, no alpha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save writes RGB without alpha (last change by keyboard); release the mouse on the slider to keep the alpha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2: %3 %4 %5 %6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Red, green, blue and alpha, 0 to 255</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Red, green, blue and alpha as the file holds them, 0 to 65535</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Dropped %n chunk(s) to keep the file valid</source>
        <translation>
            <numerusform>Dropped %n chunk to keep the file valid</numerusform>
            <numerusform>Dropped %n chunks to keep the file valid</numerusform>
        </translation>
    </message>
    <message>
        <source>Dropped chunk %1, which describes the image before the change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dropped chunks %1, which describe the image before the change</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source> in %n frames</source>
        <translation>
            <numerusform> in %n frame</numerusform>
            <numerusform> in %n frames</numerusform>
        </translation>
    </message>
    <message>
        <source>frame %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
