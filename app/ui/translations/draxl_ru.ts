<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>TFailureText</name>
    <message>
        <source>Could not open %1.</source>
        <translation>Не удалось открыть %1.</translation>
    </message>
    <message>
        <source>Could not save %1.</source>
        <translation>Не удалось сохранить %1.</translation>
    </message>
    <message>
        <source>Could not paste the clipboard&apos;s image.</source>
        <translation>Не удалось вставить изображение из буфера обмена.</translation>
    </message>
    <message>
        <source>Could not copy the image.</source>
        <translation>Не удалось скопировать изображение.</translation>
    </message>
    <message>
        <source>Could not apply the threshold.</source>
        <translation>Не удалось применить порог.</translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation>Такой папки нет.</translation>
    </message>
    <message>
        <source>The file does not exist.</source>
        <translation>Такого файла нет.</translation>
    </message>
    <message>
        <source>You have no permission to write this file.</source>
        <translation>У вас нет прав на запись этого файла.</translation>
    </message>
    <message>
        <source>You have no permission to read this file.</source>
        <translation>У вас нет прав на чтение этого файла.</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>Диск заполнен.</translation>
    </message>
    <message>
        <source>The disk can only be read.</source>
        <translation>Диск доступен только для чтения.</translation>
    </message>
    <message>
        <source>The file could not be read as a PNG image.</source>
        <translation>Файл не удалось прочитать как изображение PNG.</translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation>Файл не удалось записать.</translation>
    </message>
    <message>
        <source>The clipboard&apos;s data could not be read as an image.</source>
        <translation>Данные буфера обмена не удалось прочитать как изображение.</translation>
    </message>
    <message>
        <source>Something went wrong that DRAXL did not expect.</source>
        <translation>Произошла ошибка, которой DRAXL не ожидал.</translation>
    </message>
    <message>
        <source>This is not a PNG image.</source>
        <translation>Это не изображение PNG.</translation>
    </message>
    <message>
        <source>The file ends too early; it may be incomplete.</source>
        <translation>Файл обрывается раньше времени; возможно, он неполный.</translation>
    </message>
    <message>
        <source>The file is damaged: a check sum does not match.</source>
        <translation>Файл повреждён: контрольная сумма не совпадает.</translation>
    </message>
    <message>
        <source>This is a folder, not a PNG file.</source>
        <translation>Это папка, а не файл PNG.</translation>
    </message>
    <message>
        <source>Cannot write to %1: permission denied.</source>
        <translation>Нельзя записать в %1: нет прав.</translation>
    </message>
    <message>
        <source>Cannot replace the file: in %1 only its owner may replace it.</source>
        <translation>Нельзя заменить файл: в %1 заменить его может только владелец.</translation>
    </message>
    <message>
        <source>There is not enough memory for this image.</source>
        <translation>Для этого изображения не хватает памяти.</translation>
    </message>
</context>
<context>
    <name>draxl::TAlphaHistogram</name>
    <message>
        <source>Alpha histogram</source>
        <translation>Гистограмма альфа-канала</translation>
    </message>
    <message>
        <source>no alpha channel</source>
        <translation>нет альфа-канала</translation>
    </message>
    <message>
        <source>alpha %1: %2 pixels</source>
        <translation>альфа %1 — пикселей: %2</translation>
    </message>
    <message>
        <source>alpha %1: 1 pixel</source>
        <translation>альфа %1 — один пиксель</translation>
    </message>
    <message>
        <source>Alpha:</source>
        <translation>Альфа:</translation>
    </message>
    <message>
        <source>Pixels per alpha value, on a log scale; the mark is the threshold</source>
        <translation>Число пикселей для каждого значения альфы, в логарифмическом масштабе; отметка — порог</translation>
    </message>
</context>
<context>
    <name>draxl::TCleanupControl</name>
    <message>
        <source>Blacken</source>
        <translation>Зачернить</translation>
    </message>
    <message>
        <source>Fill…</source>
        <translation>Залить…</translation>
    </message>
    <message>
        <source>Bleed</source>
        <translation>Растекание</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Below the threshold</source>
        <translation>Ниже порога</translation>
    </message>
    <message>
        <source>Below the threshold: blacken the colour, fill it with a colour, bleed the nearest visible colours into it, or clear the pixel to transparent black</source>
        <translation>Ниже порога: зачернить цвет, залить его выбранным цветом, растечь в него ближайшие видимые цвета или очистить пиксель до прозрачного чёрного</translation>
    </message>
    <message>
        <source>Alpha below the threshold becomes 0, every other alpha 255</source>
        <translation>Альфа ниже порога становится 0, любая другая — 255</translation>
    </message>
    <message>
        <source>Fill Colour</source>
        <translation>Цвет заливки</translation>
    </message>
    <message>
        <source>Below the threshold: blacken the colour, fill it with a colour (Enter on Fill… chooses it), bleed the nearest visible colours into it, or clear the pixel to transparent black</source>
        <translation>Ниже порога: зачернить цвет, залить его выбранным цветом (Enter на «Залить…» выбирает цвет), растечь в него ближайшие видимые цвета или очистить пиксель до прозрачного чёрного</translation>
    </message>
    <message>
        <source>&amp;Binary alpha</source>
        <translation>&amp;Двоичная альфа</translation>
    </message>
</context>
<context>
    <name>draxl::TForm1</name>
    <message>
        <source>Порог - %1</source>
        <translation>Порог - %1</translation>
    </message>
    <message>
        <source>Save Optimised</source>
        <translation>Сохранить с оптимизацией</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>&amp;Открыть…</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>Открыть &amp;недавние</translation>
    </message>
    <message>
        <source>&amp;Save…</source>
        <translation>&amp;Сохранить…</translation>
    </message>
    <message>
        <source>Save Op&amp;timised…</source>
        <translation>Сохранить с о&amp;птимизацией…</translation>
    </message>
    <message>
        <source>Saves the same pixels as Save, in a file made as small as DRAXL can make it</source>
        <translation>Сохраняет те же пиксели, что и «Сохранить», в файл наименьшего размера, какой может сделать DRAXL</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Выход</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Правка</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вст&amp;авить</translation>
    </message>
    <message>
        <source>&amp;Clear Menu</source>
        <translation>&amp;Очистить список</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Вид</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>&amp;Увеличить</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>У&amp;меньшить</translation>
    </message>
    <message>
        <source>&amp;Actual Size</source>
        <translation>&amp;Исходный размер</translation>
    </message>
    <message>
        <source>&amp;Fit to Window</source>
        <translation>По &amp;размеру окна</translation>
    </message>
    <message>
        <source>&amp;Background</source>
        <translation>&amp;Фон</translation>
    </message>
    <message>
        <source>&amp;Window Colour</source>
        <translation>Цвет &amp;окна</translation>
    </message>
    <message>
        <source>&amp;Checkerboard</source>
        <translation>&amp;Шахматная доска</translation>
    </message>
    <message>
        <source>&amp;Black</source>
        <translation>&amp;Чёрный</translation>
    </message>
    <message>
        <source>W&amp;hite</source>
        <translation>&amp;Белый</translation>
    </message>
    <message>
        <source>&amp;Compare with Original</source>
        <translation>&amp;Сравнить с оригиналом</translation>
    </message>
    <message>
        <source>Shows the image as opened; holding Space does the same</source>
        <translation>Показывает изображение таким, каким оно было открыто; то же делает удерживаемый пробел</translation>
    </message>
    <message>
        <source>Threshold</source>
        <translation>Порог</translation>
    </message>
    <message>
        <source>pasted image</source>
        <translation>вставленное изображение</translation>
    </message>
    <message numerus="yes">
        <source>%n files were dropped; DRAXL holds one image at a time and opens the first, %1.</source>
        <translation>
            <numerusform>Перетащен %n файл; DRAXL работает с одним изображением за раз и открывает первый, %1.</numerusform>
            <numerusform>Перетащены %n файла; DRAXL работает с одним изображением за раз и открывает первый, %1.</numerusform>
            <numerusform>Перетащено %n файлов; DRAXL работает с одним изображением за раз и открывает первый, %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files were given; DRAXL holds one image at a time and opens the first, %1.</source>
        <translation>
            <numerusform>Передан %n файл; DRAXL работает с одним изображением за раз и открывает первый, %1.</numerusform>
            <numerusform>Переданы %n файла; DRAXL работает с одним изображением за раз и открывает первый, %1.</numerusform>
            <numerusform>Передано %n файлов; DRAXL работает с одним изображением за раз и открывает первый, %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>Открытие %1…</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <translation>Сохранение %1…</translation>
    </message>
    <message>
        <source>Optimising %1…</source>
        <translation>Оптимизация %1…</translation>
    </message>
    <message>
        <source>Reading %1: row %2 of %3</source>
        <translation>Чтение %1: строка %2 из %3</translation>
    </message>
    <message>
        <source>Optimising %1: step %2 of %3</source>
        <translation>Оптимизация %1: шаг %2 из %3</translation>
    </message>
    <message>
        <source>Saving %1: compressing…</source>
        <translation>Сохранение %1: сжатие…</translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation>&amp;Изображение</translation>
    </message>
    <message>
        <source>&amp;Keep Alpha Channel</source>
        <translation>&amp;Сохранять альфа-канал</translation>
    </message>
    <message>
        <source>Save writes the alpha channel, as after a mouse release on the slider; unchecked, it writes RGB, as after a change by keyboard</source>
        <translation>Сохранение записывает альфа-канал, как после отпускания мыши на ползунке; без отметки записывает RGB, как после изменения с клавиатуры</translation>
    </message>
    <message>
        <source>Fitted to the window; View &gt; Actual Size (%1) shows it at 1:1</source>
        <translation>Вписано в окно; Вид &gt; Исходный размер (%1) показывает его в масштабе 1:1</translation>
    </message>
    <message>
        <source>This image has no alpha channel: the threshold leaves it as it is</source>
        <translation>У этого изображения нет альфа-канала: порог оставляет его как есть</translation>
    </message>
    <message>
        <source>Save writes RGB without alpha, so there is no alpha to make binary; Image &gt; Keep Alpha Channel (%1) brings the alpha back</source>
        <translation>Сохранение записывает RGB без альфа-канала, и делать двоичным нечего; Изображение &gt; Сохранять альфа-канал (%1) возвращает альфа-канал</translation>
    </message>
    <message>
        <source>Save changes to %1?</source>
        <translation>Сохранить изменения в %1?</translation>
    </message>
    <message>
        <source>P&amp;revious Frame</source>
        <translation>&amp;Предыдущий кадр</translation>
    </message>
    <message>
        <source>&amp;Next Frame</source>
        <translation>С&amp;ледующий кадр</translation>
    </message>
    <message>
        <source>&amp;Play Animation</source>
        <translation>&amp;Воспроизвести анимацию</translation>
    </message>
</context>
<context>
    <name>draxl::TOpenPictureDialog</name>
    <message>
        <source>(None)</source>
        <translation>(нет)</translation>
    </message>
    <message>
        <source>%1 × %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message>
        <source>Reading…</source>
        <translation>Чтение…</translation>
    </message>
</context>
<context>
    <name>draxl::TPictureDialog</name>
    <message>
        <source>Portable Network Graphics (*.png)</source>
        <translation>Изображения PNG (*.png)</translation>
    </message>
</context>
<context>
    <name>draxl::TSaveOptimisedDialog</name>
    <message>
        <source>Write without &amp;interlacing</source>
        <translation>Записать без &amp;чересстрочности</translation>
    </message>
    <message>
        <source>An interlaced image is saved interlaced unless this is checked; without interlacing the file is usually smaller</source>
        <translation>Чересстрочное изображение сохраняется чересстрочным, если это поле не отмечено; без чересстрочности файл обычно меньше</translation>
    </message>
    <message>
        <source>&amp;Keep the colour format</source>
        <translation>&amp;Сохранить цветовой формат</translation>
    </message>
    <message>
        <source>Unless this is checked, the image is written in the smallest colour format that holds every pixel unchanged: without alpha, grey, 8 bits or a palette</source>
        <translation>Если это поле не отмечено, изображение записывается в самом компактном цветовом формате, сохраняющем каждый пиксель без изменений: без альфа-канала, в оттенках серого, 8 бит или с палитрой</translation>
    </message>
    <message>
        <source>&amp;Maximum compression (slow)</source>
        <translation>&amp;Максимальное сжатие (медленно)</translation>
    </message>
    <message>
        <source>Compresses with zopfli as well: a few percent smaller, and many times slower (minutes for a large photo)</source>
        <translation>Сжимает также с помощью zopfli: на несколько процентов меньше и во много раз медленнее (минуты для большой фотографии)</translation>
    </message>
</context>
<context>
    <name>draxl::TStatusLine</name>
    <message>
        <source>grey</source>
        <translation>оттенки серого</translation>
    </message>
    <message>
        <source>RGB</source>
        <translation>RGB</translation>
    </message>
    <message>
        <source>indexed</source>
        <translation>палитра</translation>
    </message>
    <message>
        <source>grey + alpha</source>
        <translation>оттенки серого + альфа</translation>
    </message>
    <message>
        <source>RGBA</source>
        <translation>RGBA</translation>
    </message>
    <message>
        <source>%1 of %2 pixels filled with %4 (%3 %)</source>
        <translation>Залито цветом %4 пикселей: %1 из %2 (%3 %)</translation>
    </message>
    <message>
        <source>%1 of %2 pixels bled (%3 %)</source>
        <translation>Заполнено растеканием пикселей: %1 из %2 (%3 %)</translation>
    </message>
    <message>
        <source>%1 of %2 pixels cleared (%3 %)</source>
        <translation>Очищено пикселей: %1 из %2 (%3 %)</translation>
    </message>
    <message>
        <source>%1 of %2 pixels blackened (%3 %)</source>
        <translation>Зачернено пикселей: %1 из %2 (%3 %)</translation>
    </message>
    <message>
        <source>%1 × %2, %3, %4-bit</source>
        <translation>%1 × %2, %3, %4 бит</translation>
    </message>
    <message>
        <source>, alpha made binary</source>
        <translation>, альфа сделана двоичной</translation>
    </message>
    <message>
        <source>Save keeps the alpha channel</source>
        <translation>Сохранение оставит альфа-канал</translation>
    </message>
    <message>
        <source>Bleed cannot apply to an indexed image, whose colours belong to its palette: the image is left as opened. Choose Blacken, Fill or Clear.</source>
        <translation>Растекание неприменимо к изображению с палитрой, ведь его цвета принадлежат палитре: изображение оставлено таким, каким было открыто. Выберите «Зачернить», «Залить» или «Очистить».</translation>
    </message>
    <message>
        <source>This image has only a transparent colour, no alpha channel: the threshold leaves it as it is.</source>
        <translation>У этого изображения есть только прозрачный цвет, без альфа-канала: порог оставляет его как есть.</translation>
    </message>
    <message>
        <source>This image has no alpha channel: the threshold leaves it as it is.</source>
        <translation>У этого изображения нет альфа-канала: порог оставляет его как есть.</translation>
    </message>
    <message>
        <source>Zoom %1 %</source>
        <translation>Масштаб %1 %</translation>
    </message>
    <message>
        <source>This image is too large to bleed in the memory available: the image is left as opened. Choose Blacken, Fill or Clear.</source>
        <translation>Изображение слишком велико для растекания в доступной памяти: изображение оставлено таким, каким было открыто. Выберите «Зачернить», «Залить» или «Очистить».</translation>
    </message>
    <message>
        <source>Save: with alpha</source>
        <translation>Сохранение: с альфой</translation>
    </message>
    <message>
        <source>Save: RGB, no alpha</source>
        <translation>Сохранение: RGB без альфы</translation>
    </message>
    <message>
        <source>Save writes RGB without alpha (last change by keyboard); release the mouse on the slider to keep the alpha</source>
        <translation>Сохранение запишет RGB без альфа-канала (последнее изменение — с клавиатуры); отпустите мышь на ползунке, чтобы сохранить альфа-канал</translation>
    </message>
    <message>
        <source>%1, %2: %3 %4 %5 %6</source>
        <translation>%1, %2: %3 %4 %5 %6</translation>
    </message>
    <message>
        <source>Red, green, blue and alpha, 0 to 255</source>
        <translation>Красный, зелёный, синий и альфа, от 0 до 255</translation>
    </message>
    <message>
        <source>Red, green, blue and alpha as the file holds them, 0 to 65535</source>
        <translation>Красный, зелёный, синий и альфа, как в файле, от 0 до 65535</translation>
    </message>
    <message>
        <source>Saved %1 (%2)</source>
        <translation>Сохранено: %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>Dropped %n chunk(s) to keep the file valid</source>
        <translation>
            <numerusform>Отброшен %n блок, чтобы файл был корректным</numerusform>
            <numerusform>Отброшено %n блока, чтобы файл был корректным</numerusform>
            <numerusform>Отброшено %n блоков, чтобы файл был корректным</numerusform>
        </translation>
    </message>
    <message>
        <source>Dropped chunk %1, which describes the image before the change</source>
        <translation>Отброшен блок %1, описывающий изображение до изменения</translation>
    </message>
    <message>
        <source>Dropped chunks %1, which describe the image before the change</source>
        <translation>Отброшены блоки %1, описывающие изображение до изменения</translation>
    </message>
    <message numerus="yes">
        <source> in %n frames</source>
        <translation>
            <numerusform> в %n кадре</numerusform>
            <numerusform> в %n кадрах</numerusform>
            <numerusform> в %n кадрах</numerusform>
        </translation>
    </message>
    <message>
        <source>frame %1 of %2</source>
        <translation>кадр %1 из %2</translation>
    </message>
</context>
</TS>
